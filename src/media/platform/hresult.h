#pragma once
// HRESULTs: every call of the media platform answers with one, on Linux too, with the value a
// Windows component would give for the same situation.
#include <cstdint>

namespace vortaline::media {

using hresult = std::uint32_t;
constexpr hresult s_ok = 0;
constexpr bool failed(hresult hr) { return static_cast<std::int32_t>(hr) < 0; }

// HRESULTs the commands tell apart.
constexpr hresult e_notimpl = 0x80004001;
constexpr hresult e_nointerface = 0x80004002;
constexpr hresult e_pointer = 0x80004003;
constexpr hresult e_fail = 0x80004005;
constexpr hresult e_outofmemory = 0x8007000E;
constexpr hresult e_invalidarg = 0x80070057;
constexpr hresult e_file_not_found = 0x80070002;
constexpr hresult e_path_not_found = 0x80070003;
constexpr hresult e_access_denied = 0x80070005;
constexpr hresult e_invalid_data = 0x8007000D;  // also what DPAPI answers for a blob it cannot open
constexpr hresult e_sharing_violation = 0x80070020;
constexpr hresult e_disk_full = 0x80070070;
constexpr hresult mf_e_invalidmediatype = 0xC00D36B4;
constexpr hresult mf_e_invalidrequest = 0xC00D36B2;
constexpr hresult mf_e_invalidstreamnumber = 0xC00D36B3;
constexpr hresult mf_e_no_more_types = 0xC00D36B9;
constexpr hresult mf_e_invalid_format = 0xC00D3E8C;
constexpr hresult mf_e_unsupported_byte_stream_type = 0xC00D36C4;
constexpr hresult mf_e_attributenotfound = 0xC00D36E6;
constexpr hresult mf_e_buffertoosmall = 0xC00D36B1;
constexpr hresult mf_e_topo_codec_not_found = 0xC00D5212;
// A decoder there is for the stream, but the stream's own setup data does not parse.
constexpr hresult mf_e_invalid_stream_data = 0xC00D36CB;
constexpr hresult mf_e_transform_type_not_set = 0xC00D6D60;
// Refusals of a format by an encoder, besides MF_E_INVALIDMEDIATYPE and the type not set.
constexpr hresult mf_e_not_found = 0xC00D36D5;
constexpr hresult mf_e_unsupported_format = 0xC00D3E98;
constexpr hresult mf_e_sink_no_samples_processed = 0xC00D4A44;
constexpr hresult wincodec_err_componentnotfound = 0x88982F50;
// The imaging component's, as the picture commands and the Linux decoders use them.
constexpr hresult wincodec_err_unknownimageformat = 0x88982F07;
constexpr hresult wincodec_err_propertynotfound = 0x88982F40;
constexpr hresult wincodec_err_unexpectedmetadatatype = 0x88982F41;
constexpr hresult wincodec_err_badimage = 0x88982F60;
constexpr hresult wincodec_err_badheader = 0x88982F61;
constexpr hresult wincodec_err_paletteunavailable = 0x88982F45;
constexpr hresult wincodec_err_badstreamdata = 0x88982F70;
constexpr hresult wincodec_err_streamread = 0x88982F72;
constexpr hresult wincodec_err_unsupportedpixelformat = 0x88982F80;

// The HRESULT of a Windows error code: 0x8007xxxx for a positive code, the value itself otherwise.
constexpr hresult hresult_from_win32(std::uint32_t error) {
  if (static_cast<std::int32_t>(error) <= 0) return error;
  return 0x80070000u | (error & 0xFFFFu);
}

}  // namespace vortaline::media
