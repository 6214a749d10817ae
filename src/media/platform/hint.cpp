/*
 * Chooses the Portuguese advice shown when media support is lacking: one text for N editions of
 * Windows, another for the rest.
 */
#include "media/platform/loading.h"

namespace vortaline::media {

// Adjacent literals join without a separator, so the space ending a piece must stay.
const char n_edition_hint[] =
    "Este Windows é uma edição N, sem o Media Feature Pack. Instale o pacote gratuito da Microsoft "
    "(Configurações > Aplicativos > Recursos opcionais > Adicionar um recurso > Media Feature Pack) e abra o "
    "Vortaline de novo";
const char update_hint[] =
    "Confira se o Windows está atualizado (Windows Update) ou se uma política do computador bloqueia o "
    "componente de mídia";

namespace {
constexpr unsigned long n_product_types[] = {5,   16,  26,  27,  28,  47,  49,  84,  98,  113, 114,
                                             122, 126, 128, 130, 141, 162, 165, 172, 179, 186, 202};
}

// Exact match against the list; an unlisted number counts as not N.
bool is_n_product_type(unsigned long product_type) {
  for (unsigned long t : n_product_types)
    if (t == product_type) return true;
  return false;
}

const char* platform_hint() { return is_n_edition() ? n_edition_hint : update_hint; }

}  // namespace vortaline::media
