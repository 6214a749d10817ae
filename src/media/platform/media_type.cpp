/*
 * Keeps a stream's attributes as a flat list with at most one entry per key, searched from the
 * front. Setters go through slot, which finds or appends the entry, then stamp its kind and fill
 * the field that kind uses. Getters go through find and give the value out only when the stored
 * kind matches. Frame sizes and ratios take the same 64-bit path, packed on the way in and split
 * on the way out.
 */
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
  // The kind and zeros are placeholders that the calling setter overwrites. The returned reference
  // points into the vector, so a later append may invalidate it.
  entries_.push_back(entry{key, entry::kind::u32_value, guid{}, 0, {}});
  return entries_.back();
}

void media_type::set_guid(media_key key, const guid& value) {
  entry& e = slot(key);
  // Setting a key again under another kind converts its entry in place, after which getters of the
  // old kind fail.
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
  // On failure the caller's variable is left untouched, so a default put there beforehand
  // survives.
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

namespace {
// Widening before the shift keeps the high half: 1920 by 1080 becomes 0x0000078000000438.
std::uint64_t pack(std::uint32_t high, std::uint32_t low) { return static_cast<std::uint64_t>(high) << 32 | low; }
std::uint32_t high_half(std::uint64_t v) { return static_cast<std::uint32_t>(v >> 32); }
std::uint32_t low_half(std::uint64_t v) { return static_cast<std::uint32_t>(v); }
}  // namespace

void media_type::set_frame_size(picture_size size) { set_u64(media_key::frame_size, pack(size.width, size.height)); }

hresult media_type::get_frame_size(picture_size& size) const {
  std::uint64_t v = 0;
  if (hresult hr = get_u64(media_key::frame_size, v); failed(hr)) return hr;
  size = {high_half(v), low_half(v)};
  return s_ok;
}

void media_type::set_rational(media_key key, rational value) { set_u64(key, pack(value.num, value.den)); }

hresult media_type::get_rational(media_key key, rational& value) const {
  std::uint64_t v = 0;
  if (hresult hr = get_u64(key, v); failed(hr)) return hr;
  value = {high_half(v), low_half(v)};
  return s_ok;
}

// True whatever the kind, so a getter for another kind can still fail.
bool media_type::has(media_key key) const { return find(key) != nullptr; }

}  // namespace vortaline::media
