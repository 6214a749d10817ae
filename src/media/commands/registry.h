#pragma once
// The converter's own commands, one file each in this folder, and the usage text made from them.
#include <span>

#include "media/commands/command_row.h"

namespace vortaline::media {

const command_row& sondar_command();
const command_row& versao_command();
const command_row& info_command();
const command_row& duracao_command();
const command_row& video_command();
const command_row& aac_command();
const command_row& decodificar_audio_command();
const command_row& imagem_info_command();
const command_row& miniaturas_command();
const command_row& quadros_command();
const command_row& imagem_command();
const command_row& proteger_command();
const command_row& desproteger_command();

// Every row above, in the order of the usage text (the names are unique, so the order decides
// nothing else).
std::span<const command_row* const> midia_commands();

// "uso: vortaline-mídia " and the rows' usage parts joined by " | ", then the common options.
const char* usage_text();

}  // namespace vortaline::media
