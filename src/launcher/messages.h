#pragma once
// Every text that the launcher shows the user, word for word: its boxes, then its lines in
// Vortaline.log.
#include <cstddef>

namespace vortaline::launcher::messages {

inline constexpr char16_t own_folder_not_found[] = u"O Vortaline não conseguiu achar a própria pasta.";

// %ls: the install folder.
inline constexpr char16_t folder_not_plain[] =
    u"O Vortaline está numa pasta com acento ou caractere especial:\n%ls\n\n"
    u"O Java do programa exige pasta só com letras sem acento. Reinstale o Vortaline em C:\\Program Files\\Vortaline.";
// Has to hold the folder path as well as the fixed text.
inline constexpr std::size_t folder_not_plain_buffer = 1024;

// %u: the install folder's length, %u: the longest the launch allows, %ls: the folder (cut to the
// buffer).
inline constexpr char16_t folder_too_long[] =
    u"O Vortaline está numa pasta de caminho longo demais (%u caracteres; o máximo é %u):\n%ls\n\n"
    u"O Windows não abre o Java do programa num caminho tão longo. Reinstale o Vortaline em "
    u"C:\\Program Files\\Vortaline.";
inline constexpr std::size_t folder_too_long_buffer = 1024;

inline constexpr char16_t invalid_internal_command[] = u"O Vortaline foi chamado com um comando interno inválido.";

// Also shown when javaw.exe exists but is not an x64 image, or when java.exe or jvm.dll is
// missing.
inline constexpr char16_t runtime_missing[] =
    u"O Vortaline não encontrou o Java de 64 bits que vem com ele (runtime\\bin\\javaw.exe).\n\n"
    u"Reinstale o Vortaline com o instalador completo.";

// Also shown when both files exist but the jar does not look like a zip or the args file is not
// plain text.
inline constexpr char16_t app_files_incomplete[] =
    u"Os arquivos do Vortaline estão incompletos (app\\Vortaline.jar ou app\\Vortaline.args).\n\n"
    u"Reinstale o Vortaline com o instalador completo.";


// ---- single instance, hand-off, application start ----

inline constexpr char16_t other_rights_open[] =
    u"Há um Vortaline aberto nesta sessão com outra permissão (como administrador ou por outro usuário).\n\n"
    u"Feche-o antes de abrir este.";
// %lu: the Windows error.
inline constexpr char16_t coordination_failed[] = u"O Vortaline não conseguiu coordenar a abertura (erro %lu).";
// The 2 minutes are written into the text, so a change to the length of the mutex wait needs a
// change here.
inline constexpr char16_t start_busy[] =
    u"Outra abertura do Vortaline não terminou em 2 minutos.\n\n"
    u"Espere a janela do Vortaline aparecer e abra os arquivos por ela.";
inline constexpr char16_t wait_failed[] = u"O Vortaline não conseguiu esperar a outra abertura (erro %lu).";
// Shared by the two error-number messages above. A 32-bit number adds at most ten digits, so both
// fit easily.
inline constexpr std::size_t error_text_buffer = 256;

inline constexpr char16_t networking_unavailable[] = u"O Vortaline não conseguiu usar a rede local do Windows.";

// %d: files left out, %d: the per-call limit, %ls: some_opened or nothing.
inline constexpr char16_t files_left_out[] =
    u"%d arquivo(s) não foram entregues ao Vortaline: o nome tem caracteres que não podem ser transmitidos, "
    u"ou passou do limite de %d por vez.%ls";
// Starts with its own blank line because it is attached directly to the end of files_left_out;
// when it does not apply, an empty text takes its place.
inline constexpr char16_t some_opened[] = u"\n\nOs demais foram abertos na janela do Vortaline.";

inline constexpr char16_t other_install_open[] =
    u"Outro Vortaline, instalado em outra pasta, já está aberto nesta sessão.\n\nFeche-o antes de abrir este.";

// Used when no file was named; the counted variant below replaces it from one file upwards. The
// closing pair works the same way.
inline constexpr char16_t open_not_answering[] =
    u"O Vortaline já está aberto, mas não respondeu.\n\nUse a janela do Vortaline que já está aberta.";
// %d: every file named.
inline constexpr char16_t open_not_answering_files[] =
    u"O Vortaline já está aberto, mas não recebeu %d arquivo(s).\n\nAbra-os pela janela do Vortaline.";
inline constexpr char16_t open_closing[] = u"O Vortaline está fechando ou reabrindo.\n\nQuando ele terminar, abra-o de novo.";
inline constexpr char16_t open_closing_files[] =
    u"O Vortaline está fechando ou reabrindo e não recebeu %d arquivo(s).\n\nQuando ele terminar, abra-os de novo.";
// Shared by the counted messages. The longest, files_left_out with some_opened attached, has
// roughly 200 units before its numbers are filled in.
inline constexpr std::size_t warning_buffer = 512;

inline constexpr char16_t callback_socket_unavailable[] =
    u"O Vortaline não conseguiu preparar a abertura (socket local indisponível).";
inline constexpr char16_t java_command_failed[] = u"O Vortaline não conseguiu montar o comando do Java.";
// Shown when the NUL device cannot be opened or the list of inherited handles cannot be built,
// both before any process is created.
inline constexpr char16_t java_process_failed[] = u"O Vortaline não conseguiu preparar o processo do Java.";
// %lu: the Windows error, %ls: its system text.
inline constexpr char16_t java_not_started[] = u"O Windows não iniciou o Java do Vortaline (erro %lu).\n\n%ls";
// Leaves room for the system text, which arrives with at most 511 units.
inline constexpr std::size_t java_not_started_buffer = 1024;

// %d: the paths that were named.
inline constexpr char16_t slow_start[] =
    u"O Vortaline demorou para abrir e não recebeu %d arquivo(s).\n\nQuando a janela aparecer, abra-os por ela.";

// %ls: the exit code as text, %ls: the log's last lines.
inline constexpr char16_t crashed[] =
    u"O Vortaline fechou inesperadamente (código %ls).\n\nÚltimas linhas do registro:\n%ls\n\n"
    u"Abrir o registro completo?";
// The exit code needs at most ten characters in either form, "0xC0000005" or "3221225471".
inline constexpr std::size_t crash_code_buffer = 32;
inline constexpr std::size_t crash_text_extra = 512;  // added to the tail's length

}  // namespace vortaline::launcher::messages

// The launcher's lines in Vortaline.log (printf formats).
namespace vortaline::launcher::log_lines {

inline constexpr char callback_socket_unavailable[] = "socket de retorno indisponível (%d)\r\n";  // %d: the error
// %s: the command line, its tokens masked.
inline constexpr char command[] = "comando: %s\r\n";
inline constexpr char environment_removed[] = "variáveis retiradas do ambiente da JVM: %s\r\n";  // %s: the names
// %d: files accepted, not transportable, over the limit.
inline constexpr char files_to_deliver[] = "arquivos para entregar: %d (não transportáveis: %d; acima do limite: %d)\r\n";
inline constexpr char process_not_created[] = "CreateProcessW falhou: %lu\r\n";  // %lu: the error
// %s: called_back or not_called_back, %d: files delivered, %s: refused_opening or nothing.
inline constexpr char callback_report[] = "aviso da JVM: %s; entregues: %d%s\r\n";
inline constexpr char called_back[] = "recebido";
inline constexpr char not_called_back[] = "não recebido";
inline constexpr char refused_opening[] = "; a JVM recusou a abertura";
// %lu: the exit code, %llu: the seconds since the start.
inline constexpr char runtime_ended[] = "a JVM terminou com o código %lu, depois de %llu s\r\n";

}  // namespace vortaline::launcher::log_lines
