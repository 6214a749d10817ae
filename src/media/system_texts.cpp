#include "media/system_texts.h"

namespace vortaline::media {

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
};

}  // namespace vortaline::media
