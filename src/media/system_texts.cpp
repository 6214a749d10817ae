/*
 * Holds the Portuguese wording of the converter's system-dependent messages as two constant tables
 * of the same struct, one for Windows and one for Linux. Both are built from string literals, so
 * nothing is allocated or freed and the pointers stay valid for the whole run. A caller fills a
 * text through printf-style formatting without knowing which table it came from, so a field must
 * take the same arguments, in the same order and of the same types, in both tables. The header has
 * to be included here: its extern declarations give these const objects external linkage, which a
 * namespace-scope const otherwise lacks.
 */
#include "media/system_texts.h"

namespace vortaline::media {

// The initializers must follow the order of the struct's fields, and a field left out would
// compile as a null pointer, so a new text needs an entry in both tables. Arguments are matched by
// position: encoder_missing given "H.264", a step and a hint prints the codec, the step in
// parentheses and then the hint, while the Linux entry takes the same three and stops after the
// parenthesis. video_not_reduced takes four unsigned numbers, width and height before the two
// halves of the pixel aspect. Adjacent literals join with nothing between them, so the space
// ending a broken line keeps two words apart.
const system_texts windows_system_texts{
    .image_not_opened = "este Windows não conseguiu abrir a imagem",
    .image_without_decoder = "este Windows não tem decodificador para este formato de imagem",
    .image_pixels_not_decoded = "o Windows não conseguiu decodificar os pixels desta imagem",
    .avif_without_decoder =
        "este Windows não abre imagem AVIF (formato AVIF sem decodificador neste Windows); exporte como JPG ou PNG, "
        "ou procure as «Extensões de Vídeo AV1» da Microsoft Store",
    .heic_not_opened =
        "o Windows não conseguiu abrir esta foto HEIC (arquivo danificado, perfil de cor que ele não lê ou falta o "
        "decodificador HEVC); exporte a foto como JPG",
    .heic_without_decoder =
        "este Windows não abre foto HEIC. Sem instalar nada: exporte a foto como JPG. Ou instale, na Microsoft Store, "
        "as «Extensões de Imagem HEIF» (gratuitas) e, se o Windows pedir, as «Extensões de Vídeo HEVC» (pagas)",
    .not_opened_as_video = "este Windows não abriu «%s» como vídeo",
    .not_opened_as_audio = "este Windows não abriu «%s» como áudio",
    .hevc_without_decoder =
        "este Windows não tem o decodificador de vídeo HEVC (H.265). Sem instalar nada: converta o vídeo para H.264 "
        "(no iPhone, Ajustes > Câmera > Formatos > Mais compatível grava os próximos assim). Ou instale as «Extensões "
        "de Vídeo HEVC» da Microsoft Store, que são pagas (alguns computadores já trazem a versão gratuita do "
        "fabricante)",
    .h264_without_decoder = "este Windows não tem o decodificador de vídeo H.264. %s",
    .video_without_decoder = "este Windows não tem o decodificador do vídeo no formato %s",
    .wma_without_decoder = "este Windows não tem o decodificador de áudio deste arquivo (WMA). %s",
    .audio_not_prepared = "o Windows não conseguiu preparar a leitura do áudio",
    .no_audio_samples = "o decodificador do Windows não entregou nenhuma amostra de áudio",
    .converter_crashed = "o Windows derrubou o conversor de mídia (falha interna de um componente)",
    .deadline_stuck = "o tempo limite acabou e o Windows não devolveu o controle",
    .unsupported_file_format = "formato de arquivo não suportado por este Windows",
    .platform_library_missing = "o Media Foundation (%s) não existe neste Windows. %s",
    .platform_entry_point_missing = "o Media Foundation deste Windows não tem %s",
    .image_component_not_started = "o Windows não iniciou o componente de imagens (WIC)",
    .tracks_not_selected = "o Windows não selecionou as trilhas do arquivo para a leitura",
    .video_track_not_selected = "o Windows não selecionou a trilha de vídeo",
    .video_not_reduced = "o Windows não reduziu a imagem deste vídeo; ele foi codificado no tamanho original %ux%u "
                         "(proporção do pixel %u:%u preservada)",
    .video_not_prepared = "o Windows não conseguiu preparar a leitura do vídeo (%s)",
    .video_audio_without_decoder = "este Windows não tem o decodificador do áudio do vídeo (%s). A trilha de áudio não "
                                   "será descartada: o vídeo não foi compactado",
    .video_audio_not_prepared = "o Windows não conseguiu preparar a leitura do áudio (%s)",
    .impossible_picture_size = "o Windows entregou uma imagem de tamanho impossível",
    .mp4_writer_refused = "não foi possível criar o arquivo de saída (o escritor de MP4 do Windows recusou)",
    .encoder_missing = "este Windows não trouxe o codificador %s (%s). %s",
    .h264_format_refused = "o codificador H.264 recusou este formato de vídeo: resolução ou taxa de quadros fora da "
                           "faixa que o Windows aceita (%s)",
    .aac_rate_refused = "o codificador AAC do Windows só aceita 44100 ou 48000 Hz (o WAV tem outra taxa)",
    .video_not_closed = "o Windows não conseguiu fechar o arquivo de vídeo",
    .audio_not_closed = "o Windows não conseguiu fechar o arquivo de áudio",
    .written_not_readable = "o arquivo gravado não reabre: o Windows não o lê de volta",
    .output_is_input = "não foi possível gravar «%s»: é o próprio arquivo de entrada (mesmo volume e mesmo número de arquivo)",
    .colours_not_converted = "o Windows não converteu as cores desta imagem",
    .orientation_left_to_decoder = "a foto traz orientação %d; quem decide a rotação é o decodificador do Windows",
    .orientation_not_applied = "o Windows não conseguiu girar a imagem para a orientação %d",
    .probe_no_h264_encoder = "o Windows não lista nenhum codificador H.264. %s",
    .probe_no_aac_encoder = "o Windows não lista nenhum codificador AAC. %s",
    .probe_no_mp4_writer = "o Windows não tem o gravador de MP4 (mfmp4srcsnk.dll). %s",
    .probe_no_h264_decoder = "o Windows não tem o decodificador H.264. %s",
    .probe_no_wma_decoder = "o Windows não tem o decodificador de áudio WMA. %s",
    .probe_no_hevc_decoder =
        "sem o decodificador HEVC (H.265): vídeo de iPhone/celular novo em HEVC precisa das «Extensões de Vídeo HEVC» "
        "da Microsoft Store, que são pagas; sem instalar nada, converta o vídeo para H.264",
    .probe_no_heif = "sem a extensão de imagens HEIF: instale as «Extensões de Imagem HEIF» na Microsoft Store (gratuita)",
    .probe_heif_without_hevc =
        "a extensão HEIF está instalada, mas falta o decodificador HEVC («Extensões de Vídeo HEVC» da Microsoft Store, "
        "pagas); sem instalar nada, exporte a foto como JPG",
    .vault_service_not_loaded = "cofre: o Windows não carregou o crypt32.dll",
    .vault_not_protected = "cofre: o Windows recusou cifrar (DPAPI)",
    .vault_not_opened = "cofre: o Windows não abriu o cifrado (outra conta, outra máquina ou dado alterado)",
};

// The Linux build decodes with FFmpeg and the image libraries it was built with: what they lack
// cannot be installed as an extension, so the texts say what is missing and what to do instead.
// "%.0s" takes the hint that the Windows texts print and prints none of it.
const system_texts linux_system_texts{
    .image_not_opened = "o sistema não conseguiu abrir a imagem",
    .image_without_decoder = "não há decodificador para este formato de imagem",
    .image_pixels_not_decoded = "o sistema não conseguiu decodificar os pixels desta imagem",
    .avif_without_decoder = "não há decodificador de imagem AVIF neste sistema; exporte como JPG ou PNG",
    .heic_not_opened =
        "o sistema não conseguiu abrir esta foto HEIC (arquivo danificado ou perfil de cor que ele não lê); exporte "
        "a foto como JPG",
    .heic_without_decoder = "não há decodificador de foto HEIC neste sistema; exporte a foto como JPG",
    .not_opened_as_video = "o sistema não abriu «%s» como vídeo",
    .not_opened_as_audio = "o sistema não abriu «%s» como áudio",
    .hevc_without_decoder = "não há decodificador de vídeo HEVC (H.265) neste sistema; converta o vídeo para H.264",
    .h264_without_decoder = "não há decodificador de vídeo H.264 neste sistema%.0s",
    .video_without_decoder = "não há decodificador para o vídeo no formato %s",
    .wma_without_decoder = "não há decodificador para o áudio deste arquivo%.0s",
    .audio_not_prepared = "o sistema não conseguiu preparar a leitura do áudio",
    .no_audio_samples = "o decodificador não entregou nenhuma amostra de áudio",
    .converter_crashed = "o conversor de mídia caiu (falha interna de um componente)",
    .deadline_stuck = "o tempo limite acabou e o sistema não devolveu o controle",
    .unsupported_file_format = "formato de arquivo não suportado",
    .platform_library_missing = "a biblioteca de mídia (%s) não existe neste sistema%.0s",
    .platform_entry_point_missing = "a biblioteca de mídia deste sistema não tem %s",
    .image_component_not_started = "o sistema não iniciou o componente de imagens",
    .tracks_not_selected = "o sistema não selecionou as trilhas do arquivo para a leitura",
    .video_track_not_selected = "o sistema não selecionou a trilha de vídeo",
    .video_not_reduced = "o sistema não reduziu a imagem deste vídeo; ele foi codificado no tamanho original %ux%u "
                         "(proporção do pixel %u:%u preservada)",
    .video_not_prepared = "o sistema não conseguiu preparar a leitura do vídeo (%s)",
    .video_audio_without_decoder = "não há decodificador para o áudio do vídeo (%s). A trilha de áudio não será "
                                   "descartada: o vídeo não foi compactado",
    .video_audio_not_prepared = "o sistema não conseguiu preparar a leitura do áudio (%s)",
    .impossible_picture_size = "o decodificador entregou uma imagem de tamanho impossível",
    .mp4_writer_refused = "não foi possível criar o arquivo de saída (o escritor de MP4 recusou)",
    .encoder_missing = "não há codificador %s neste sistema (%s)%.0s",
    .h264_format_refused = "o codificador H.264 recusou este formato de vídeo: resolução ou taxa de quadros fora da "
                           "faixa que ele aceita (%s)",
    .aac_rate_refused = "o codificador AAC só aceita 44100 ou 48000 Hz (o WAV tem outra taxa)",
    .video_not_closed = "o sistema não conseguiu fechar o arquivo de vídeo",
    .audio_not_closed = "o sistema não conseguiu fechar o arquivo de áudio",
    .written_not_readable = "o arquivo gravado não reabre: o sistema não o lê de volta",
    .output_is_input = "não foi possível gravar «%s»: é o próprio arquivo de entrada (mesmo dispositivo e mesmo inode)",
    .colours_not_converted = "o sistema não converteu as cores desta imagem",
    .orientation_left_to_decoder = "a foto traz orientação %d; quem decide a rotação é o decodificador de imagens",
    .orientation_not_applied = "o sistema não conseguiu girar a imagem para a orientação %d",
    .probe_no_h264_encoder = "não há codificador H.264 neste sistema%.0s",
    .probe_no_aac_encoder = "não há codificador AAC neste sistema%.0s",
    .probe_no_mp4_writer = "não há gravador de MP4 neste sistema%.0s",
    .probe_no_h264_decoder = "não há decodificador H.264 neste sistema%.0s",
    .probe_no_wma_decoder = "não há decodificador de áudio WMA neste sistema%.0s",
    .probe_no_hevc_decoder = "não há decodificador HEVC (H.265) neste sistema; converta o vídeo para H.264",
    .probe_no_heif = "não há decodificador de foto HEIC neste sistema; exporte a foto como JPG",
    .probe_heif_without_hevc = "o sistema lê HEIF, mas não tem o decodificador HEVC; exporte a foto como JPG",
    .vault_service_not_loaded = "cofre: o sistema não carregou a biblioteca de cifra",
    .vault_not_protected = "cofre: o sistema recusou cifrar",
    .vault_not_opened = "cofre: o sistema não abriu o cifrado (outra conta, outra máquina ou dado alterado)",
};

}  // namespace vortaline::media
