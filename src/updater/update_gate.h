#pragma once
// The launch mode's update gate, passed before anything else of a start: the application never
// starts on a half-swapped installation. It reads the journal's state and tests the update
// lock; it lets the start go on, refuses while an update runs, or offers to complete an
// interrupted update at once by starting recovery mode (elevated where the folder needs it).
// Every refusal ends the run with 208 after a message box. It never changes the work folder
// itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/message_box.h"
#include "common/program_location.h"
#include "updater/journal.h"
#include "updater/updater_system.h"

namespace vortaline::updater {

// Whether the lock must be looked at: for the states in which an update may be running now
// (PREPARADO, COMPROMETIDO, REVERTENDO, unreadable or unknown), never for the settled ones.
bool state_needs_lock_check(journal_state state);

// running when the lock is held in a state that needs it; otherwise what the state itself
// makes of the start (state_blocks_start).
gate_decision gate_verdict(journal_state state, bool held);

inline constexpr std::uint32_t recovery_wait_ms = 600000;  // 10 minutes
inline constexpr std::size_t gate_text_before_start = 1024;  // UTF-16 units
inline constexpr std::size_t gate_text_after_start = 768;
inline constexpr std::size_t gate_arguments_capacity = 64;

// What the gate needs from the machine (Windows: update_gate_win.cpp).
class gate_system {
 public:
  virtual ~gate_system() = default;
  virtual journal_state read_journal_state() = 0;
  // Whether another process holds the update lock file.
  virtual bool update_lock_held() = 0;
  virtual install_location classify_location() = 0;
  virtual void show(std::u16string_view text, box_icon icon) = 0;
  // The Yes/No question with the warning icon; true for Yes.
  virtual bool ask(std::u16string_view text) = 0;
  // Starts this program in recovery mode with `arguments` (already quoted), through the UAC
  // prompt or with the user's rights. 0 when it started, otherwise the Windows error.
  virtual std::uint32_t start_recovery(std::u16string_view arguments, bool elevated) = 0;
  // The started recovery's exit code, or 259 when it has not ended within `ms` (it is left
  // running); the process is let go either way.
  virtual std::uint32_t wait_recovery(std::uint32_t ms) = 0;
  // Adds a line (one of gate_log_lines) to Vortaline.log.
  virtual void log_line(const char* line) = 0;
};

// 0 lets the start continue; any other value is the exit code that ends the run (after the
// gate's own message box).
std::uint32_t run_gate(gate_system& system);

// The gate on the real install folder (Windows).
std::uint32_t run_update_gate(const program_location& where);

// The gate's texts, word for word.
namespace gate_texts {

inline constexpr char16_t running[] =
    u"O Vortaline está sendo atualizado neste momento.\n\n"
    u"Aguarde a atualização terminar (alguns segundos) e abra o Vortaline de novo.";

inline constexpr char16_t lead_undo_interrupted[] =
    u"Uma atualização do Vortaline foi desfeita pela metade: a troca de arquivos foi interrompida no meio do desfazer.";
inline constexpr char16_t lead_swap_interrupted[] =
    u"Uma atualização do Vortaline foi interrompida no meio da troca de arquivos.";
inline constexpr char16_t lead_unreadable[] = u"O registro de uma atualização do Vortaline não pôde ser lido.";

// %ls: the lead sentence.
inline constexpr char16_t unprotected_folder[] =
    u"%ls\n\nO Vortaline está numa pasta que não é a de Program Files, e a atualização só é concluída na "
    u"instalação em C:\\Program Files\\Vortaline ou na instalação deste usuário. Reinstale o Vortaline com o "
    u"instalador.";
// %ls: the lead sentence, %ls: admin_notice or nothing.
inline constexpr char16_t offer[] =
    u"%ls O programa não abre enquanto a atualização não for concluída.\n\nConcluir a atualização agora?%ls";
inline constexpr char16_t admin_notice[] = u"\n\nO Windows vai pedir a permissão de administrador.";

inline constexpr char16_t request_not_built[] =
    u"O Vortaline não conseguiu montar o pedido de conclusão da atualização.";
inline constexpr char16_t permission_refused[] =
    u"A atualização não foi concluída: a permissão de administrador não foi concedida.\n\n"
    u"O Vortaline só abre depois que a troca de arquivos for concluída. Peça a um administrador deste "
    u"computador para abrir o Vortaline e aceitar o pedido de permissão.";
// %lu: the Windows error.
inline constexpr char16_t permission_not_asked[] =
    u"O Windows não conseguiu pedir a permissão de administrador para concluir a atualização (erro %lu).";

inline constexpr char16_t undone[] =
    u"A atualização interrompida do Vortaline foi desfeita.\n\n"
    u"O Vortaline voltou à versão anterior e vai abrir agora. A atualização poderá ser oferecida de novo mais tarde.";
inline constexpr char16_t still_running[] =
    u"A conclusão da atualização do Vortaline ainda não terminou.\n\nAguarde alguns minutos e abra o Vortaline de novo.";
// %lu: recovery's exit code.
inline constexpr char16_t not_completed[] =
    u"A atualização do Vortaline não pôde ser concluída (código %lu).\n\n"
    u"A instalação continua no estado interrompido. Tente de novo com uma conta de administrador ou fale com o "
    u"suporte do Vortaline; os detalhes estão no registro (Vortaline.log).";
inline constexpr char16_t disk_full[] =
    u"A atualização do Vortaline não pôde ser concluída: o disco está cheio.\n\n"
    u"A instalação continua no estado interrompido. Libere espaço no disco em que o Vortaline está instalado e "
    u"abra o Vortaline de novo; a atualização será concluída então.";

}  // namespace gate_texts

// The gate's lines in Vortaline.log, word for word.
namespace gate_log_lines {

inline constexpr char work_folder_is_file[] =
    "atualização: há um arquivo no lugar da pasta .atualizacao; a próxima atualização o apaga e cria a pasta\r\n";
inline constexpr char journal_is_folder[] =
    "atualização: há uma pasta no lugar do registro .atualizacao\\journal; lida como nenhuma atualização pendente, "
    "a próxima atualização a apaga\r\n";
inline constexpr char damaged_preparation[] =
    "atualização: o registro .atualizacao\\journal de uma preparação (PREPARADO) está danificado; nada instalado "
    "foi trocado, e a próxima atualização o apaga\r\n";
inline constexpr char damaged_application[] =
    "atualização: o registro .atualizacao\\journal de uma atualização aplicada (APLICADO) está danificado; os "
    "arquivos instalados conferem com a nova versão, e a próxima atualização guarda o registro e os arquivos "
    "substituídos em .atualizacao-danificada\r\n";
inline constexpr char recovery_disk_full[] =
    "atualização: a conclusão da atualização parou porque o disco está cheio (código 218); a instalação continua "
    "no estado interrompido até que haja espaço livre\r\n";

}  // namespace gate_log_lines

}  // namespace vortaline::updater
