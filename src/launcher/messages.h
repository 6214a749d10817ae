#pragma once
// Every text that the launcher shows the user, word for word.
#include <cstddef>

namespace vortaline::launcher::messages {

inline constexpr char16_t own_folder_not_found[] = u"O Vortaline não conseguiu achar a própria pasta.";

// %ls: the install folder.
inline constexpr char16_t folder_not_plain[] =
    u"O Vortaline está numa pasta com acento ou caractere especial:\n%ls\n\n"
    u"O Java do programa exige pasta só com letras sem acento. Reinstale o Vortaline em C:\\Program Files\\Vortaline.";
inline constexpr std::size_t folder_not_plain_buffer = 1024;

inline constexpr char16_t invalid_internal_command[] = u"O Vortaline foi chamado com um comando interno inválido.";

inline constexpr char16_t runtime_missing[] =
    u"O Vortaline não encontrou o Java de 64 bits que vem com ele (runtime\\bin\\javaw.exe).\n\n"
    u"Reinstale o Vortaline com o instalador completo.";

inline constexpr char16_t app_files_incomplete[] =
    u"Os arquivos do Vortaline estão incompletos (app\\Vortaline.jar ou app\\Vortaline.args).\n\n"
    u"Reinstale o Vortaline com o instalador completo.";

}  // namespace vortaline::launcher::messages
