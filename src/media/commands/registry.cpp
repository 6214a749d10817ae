/*
 * Gathers the rows of the command files into one table, which the dispatch searches and from which
 * the usage text is built in the same order.
 */
#include "media/commands/registry.h"

#include <string>

namespace vortaline::media {

std::span<const command_row* const> midia_commands() {
  static const command_row* const rows[] = {
      &sondar_command(),      &versao_command(),     &info_command(),
      &duracao_command(),     &video_command(),      &aac_command(),
      &decodificar_audio_command(), &imagem_info_command(), &miniaturas_command(),
      &quadros_command(),     &imagem_command(),     &proteger_command(),
      &desproteger_command(),
  };
  return rows;
}

const char* usage_text() {
  // Built on the first call and kept, so the returned pointer stays valid.
  static const std::string text = [] {
    std::string t = "uso: vortaline-mídia ";
    // Empty before the first part, so the bar stands just between parts.
    const char* separator = "";
    for (const command_row* row : midia_commands()) {
      if (!row->usage) continue;
      t += separator;
      t += row->usage;
      separator = " | ";
    }
    t += "  (opções: --prazo S, --cancelar-por-stdin)";
    return t;
  }();
  return text.c_str();
}

}  // namespace vortaline::media
