#include "media/platform/media_types.h"

namespace vortaline::media {

const media_type::entry* media_type::find(media_key key) const {
  for (const auto& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

media_type::entry& media_type::slot(media_key key) {
  for (auto& e : entries_)
    if (e.key == key) return e;
  entries_.push_back(entry{key, entry::kind::u32_value, guid{}, 0, {}});
  return entries_.back();
}

void media_type::set_guid(media_key key, const guid& value) {
  entry& e = slot(key);
  e.type = entry::kind::guid_value;
  e.g = value;
}

void media_type::set_u32(media_key key, std::uint32_t value) {
  entry& e = slot(key);
  e.type = entry::kind::u32_value;
  e.number = value;
}

void media_type::set_u64(media_key key, std::uint64_t value) {
  entry& e = slot(key);
  e.type = entry::kind::u64_value;
  e.number = value;
}

void media_type::set_blob(media_key key, std::vector<std::uint8_t> value) {
  entry& e = slot(key);
  e.type = entry::kind::blob_value;
  e.blob = std::move(value);
}

hresult media_type::get_guid(media_key key, guid& value) const {
  const entry* e = find(key);
  if (!e || e->type != entry::kind::guid_value) return mf_e_attributenotfound;
  value = e->g;
  return s_ok;
}

hresult media_type::get_u32(media_key key, std::uint32_t& value) const {
  const entry* e = find(key);
  if (!e || e->type != entry::kind::u32_value) return mf_e_attributenotfound;
  value = static_cast<std::uint32_t>(e->number);
  return s_ok;
}

hresult media_type::get_u64(media_key key, std::uint64_t& value) const {
  const entry* e = find(key);
  if (!e || e->type != entry::kind::u64_value) return mf_e_attributenotfound;
  value = e->number;
  return s_ok;
}

hresult media_type::get_blob(media_key key, std::vector<std::uint8_t>& value) const {
  const entry* e = find(key);
  if (!e || e->type != entry::kind::blob_value) return mf_e_attributenotfound;
  value = e->blob;
  return s_ok;
}

bool media_type::has(media_key key) const { return find(key) != nullptr; }

}  // namespace vortaline::media
