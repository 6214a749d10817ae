/*
 * Pulls pictures from a video reader, converts them to four bytes per pixel and writes them as
 * records, either as evenly spaced thumbnails or as consecutive frames from a start time. The
 * record size is fixed first, because the type request, the rotation and the conversion depend on
 * it. Both modes then work through next_frame, whose result tells them whether a record went out,
 * no picture came, or the run must stop. A type change in mid-stream refreshes the picture layout
 * and rotation but leaves the record size alone.
 */
#include "media/frame_stream.h"

#include "media/errors.h"
#include "media/frame_rules.h"
#include "media/job.h"
#include "media/picture/picture.h"
#include "media/platform_start.h"
#include "media/sample_view.h"
#include "media/system_texts.h"

namespace vortaline::media {
namespace {

constexpr double hundred_ns_per_second = 10000000.0;

double seconds_of(std::int64_t time) { return static_cast<double>(time) / hundred_ns_per_second; }

// The first value goes into the upper half, as frame sizes and ratios are stored: 1920 and 1080
// give 0x0000078000000438. read_delivered_type takes such a pair apart again.
std::uint64_t pair_of(std::uint32_t high, std::uint32_t low) { return static_cast<std::uint64_t>(high) << 32 | low; }

// One run: the reader, the delivered type, the converter with its memory, and where records go.
class frame_run {
 public:
  // The run keeps references, so the job, source and output must outlive it. A negative
  // video_stream turns into a large unsigned number here; run() tests the signed original before
  // stream_ is used.
  frame_run(job_control& job, source_description& source, int rotation, const frame_request& request,
            record_output& out)
      : job_(job), source_(source), reader_(*source.reader), stream_(static_cast<std::uint32_t>(source.video_stream)),
        rotation_(static_cast<std::uint32_t>(rotation)), request_(request), out_(out) {}

  int run();

 private:
  int prepare_output();
  int request_frame_type();
  int read_delivered_type();
  void decide_rotation();
  // False means the seek was refused. A thumbnail then leaves its slot empty, while the frame
  // stream decodes from the beginning instead.
  bool seek_to(std::int64_t time) { return !failed(reader_.set_current_position(time < 0 ? 0 : time)); }
  int next_frame(std::int64_t target, double stamp, bool thumbnail, std::int64_t read_limit, int& code);
  bool write_frame_record(std::uint32_t width, std::uint32_t height, double seconds, const std::uint8_t* pixels);
  int thumbnails();
  int frames();

  job_control& job_;
  source_description& source_;
  source_reader& reader_;
  const std::uint32_t stream_;
  const std::uint32_t rotation_;
  const frame_request request_;
  record_output& out_;
  picture::delivered_frame frame_;
  // Its pixel memory is reused for each picture, so a record must be written before the next
  // conversion overwrites it.
  picture::frame_converter converter_;
  sample_view view_;
};

int frame_run::run() {
  if (source_.video_stream < 0) return record_error(err_sem_trilha, 0, "o arquivo não tem imagem de vídeo");
  // Thumbnail times are fractions of the duration, so without one there is nothing to divide.
  if (request_.mode == frame_mode::thumbnails && source_.duration < 1)
    return record_error(err_entrada_ilegivel, 0, "o vídeo não informa a duração: sem miniaturas");
  if (int e = prepare_output()) return e;
  if (int e = request_frame_type()) return e;
  return request_.mode == frame_mode::thumbnails ? thumbnails() : frames();
}

// The size of the records and the memory of their pixels, taken once for the whole run.
int frame_run::prepare_output() {
  display_extent display = display_extent_of(source_.width, source_.height, source_.par_num, source_.par_den,
                                             static_cast<int>(rotation_));
  // The one requested number means a height for thumbnails and a width for frames.
  preview_size size = request_.mode == frame_mode::thumbnails ? thumbnails_size(display, request_.size)
                                                              : frames_size(display, request_.size);
  if (size.verdict == size_verdict::unknown)
    return record_error(err_entrada_ilegivel, 0, "o vídeo não informa o tamanho da imagem");
  if (size.verdict == size_verdict::too_big)
    return record_error(err_entrada_ilegivel, 0, "o vídeo tem uma imagem grande demais para a prévia");
  converter_.rotation = rotation_;
  converter_.out_width = size.width;
  converter_.out_height = size.height;
  converter_.frame_duration = frame_duration_for_rate(source_.rate_num, source_.rate_den);
  // The conversion of each picture sits between the decoder and the records: helper threads take
  // part of its rows.
  converter_.share_rows = true;
  // write_frame_record sends this same product: a 640 × 360 record needs 921600 bytes.
  if (!converter_.pixels.reserve(static_cast<std::size_t>(size.width) * size.height * 4))
    return record_error(err_interno, e_outofmemory, "memória insuficiente para a prévia");
  return 0;
}

// NV12 when the reader gives it, else RGB32, else RGB32 at the size the records need. A type that
// states progressive pictures is refused by some readers (Wine's) that give NV12 without it, so
// plain NV12 is asked for last.
int frame_run::request_frame_type() {
  // The output size is that of the picture as shown, but the decoder works before the rotation.
  // For a 360 × 640 output turned by 90, the sized attempt must ask for 640 × 360.
  const bool turned = rotation_ == 90 || rotation_ == 270;
  const std::uint32_t decode_width = turned ? converter_.out_height : converter_.out_width;
  const std::uint32_t decode_height = turned ? converter_.out_width : converter_.out_height;
  // Everything is switched off before the video stream is switched on, so reading does not decode
  // sound; the reverse order would switch the video off too.
  hresult hr = reader_.set_stream_selection(reader_all_streams, false);
  if (!failed(hr)) hr = reader_.set_stream_selection(stream_, true);
  if (failed(hr)) return record_error(err_interno, hr, "%s", platform_texts().video_track_not_selected);

  struct attempt {
    guid subtype;
    bool progressive;
    bool sized;
  };
  static constexpr attempt attempts[] = {
      {media_guids::video_nv12, true, false},
      {media_guids::video_rgb32, true, false},
      {media_guids::video_rgb32, true, true},
      {media_guids::video_nv12, false, false},
  };
  bool accepted = false;
  // Each attempt builds a fresh type, so no attribute carries over from a refused one. If all
  // fail, `hr` holds the last refusal, and that is the one reported.
  for (const attempt& a : attempts) {
    media_type type;
    type.set_guid(media_key::major_type, media_guids::major_video);
    type.set_guid(media_key::subtype, a.subtype);
    if (a.progressive) type.set_u32(media_key::interlace_mode, 2);
    if (a.sized) {
      type.set_u64(media_key::frame_size, pair_of(decode_width, decode_height));
      type.set_u64(media_key::pixel_aspect_ratio, pair_of(1, 1));
    }
    hr = reader_.set_current_media_type(stream_, type);
    if (!failed(hr)) {
      accepted = true;
      break;
    }
  }
  if (!accepted) {
    char reason[decoder_reason_capacity];
    video_decoding_reason(hr, source_.video_codec, reason);
    return record_error(no_video_decoder(hr) ? err_sem_decodificador : err_entrada_ilegivel, hr, "%s", reason);
  }
  // The type is read back because the request leaves stride, colour and often size to the reader.
  // The rotation comes second, as it compares the visible area found here.
  if (int e = read_delivered_type()) return e;
  decide_rotation();
  return 0;
}

int frame_run::read_delivered_type() {
  media_type type;
  hresult hr = reader_.current_media_type(stream_, &type);
  if (failed(hr)) return record_error(err_interno, hr, "falha ao ler o tipo de imagem entregue");
  // Filled in a local and copied to frame_ only after the size check, so a failure leaves the
  // previous layout untouched.
  picture::delivered_frame f;
  std::uint64_t size = 0;
  if (type.get_u64(media_key::frame_size, size) == s_ok) {
    f.width = static_cast<std::uint32_t>(size >> 32);
    f.height = static_cast<std::uint32_t>(size);
  }
  guid subtype;
  f.nv12 = type.get_guid(media_key::subtype, subtype) == s_ok && subtype == media_guids::video_nv12;
  std::uint32_t stride = 0;
  // The attribute is stored unsigned but means a signed number: 0xFFFFE200 is -7680, a bottom-up
  // RGB32 picture 1920 wide. Without it, rows are taken as packed: one byte per pixel for NV12,
  // four for RGB32.
  if (type.get_u32(media_key::default_stride, stride) == s_ok)
    f.stride = static_cast<std::int32_t>(stride);
  else
    f.stride = static_cast<std::int32_t>(f.nv12 ? f.width : f.width * 4);
  type.get_u32(media_key::yuv_matrix, f.matrix);
  type.get_u32(media_key::nominal_range, f.range);
  f.visible_width = f.width;
  f.visible_height = f.height;
  // The first aperture that describes a sensible area wins; otherwise the whole frame is visible.
  // This drops coding padding, such as the last 8 rows of a 1920 × 1088 frame showing 1080.
  for (media_key key : {media_key::minimum_display_aperture, media_key::geometric_aperture}) {
    std::vector<std::uint8_t> blob;
    visible_area area;
    if (type.get_blob(key, blob) == s_ok && aperture_area(blob, f.width, f.height, area)) {
      f.x0 = area.x0;
      f.y0 = area.y0;
      f.visible_width = area.width;
      f.visible_height = area.height;
      break;
    }
  }
  // Zero means that the delivered type does not state the value. The stream's native type may, and
  // only the missing one is taken from it. RGB32 needs no such conversion.
  if (f.nv12 && (f.matrix == 0 || f.range == 0)) {
    media_type native;
    if (!failed(reader_.native_media_type(stream_, 0, &native))) {
      if (f.matrix == 0) native.get_u32(media_key::yuv_matrix, f.matrix);
      if (f.range == 0) native.get_u32(media_key::nominal_range, f.range);
    }
  }
  // A type without a frame size has left both sides at 0 and fails here. NV12 keeps one colour
  // pair for each 2 × 2 block, so a side of 1 is refused for it.
  const bool sides_fit = f.width >= 1 && f.width <= largest_preview_side && f.height >= 1 &&
                         f.height <= largest_preview_side && !(f.nv12 && (f.width == 1 || f.height == 1));
  if (!sides_fit) return record_error(err_entrada_ilegivel, e_fail, "%s", platform_texts().impossible_picture_size);
  frame_ = f;
  return 0;
}

// Must follow each read_delivered_type: both the remaining rotation and the colour coefficients
// come from frame_.
void frame_run::decide_rotation() {
  converter_.applied_rotation = rotation_to_apply(rotation_, converter_.out_width, converter_.out_height,
                                                  frame_.visible_width, frame_.visible_height);
  picture::colour_coefficients(converter_, frame_);
}

// 1 after a record was sent; 0 when no picture came (the end, the read limit, or for a thumbnail
// any trouble); -1 to stop, with `code` 0 when the reader of the records went away.
int frame_run::next_frame(std::int64_t target, double stamp, bool thumbnail, std::int64_t read_limit, int& code) {
  std::int64_t reads = 0;
  for (;;) {
    // Asked before each read, so a long stretch of skipped pictures can still be stopped.
    if (int stop = job_.check_stop()) {
      code = stop;
      return -1;
    }
    std::uint32_t actual = 0, flags = 0;
    std::int64_t time = 0;
    std::unique_ptr<media_sample> sample;
    hresult hr = reader_.read_sample(stream_, &actual, &flags, &time, &sample);
    // The reader can also report an error in the flags while the call itself succeeds; the error
    // then carries e_fail.
    if (failed(hr) || (flags & readerf_error)) {
      sample.reset();
      if (thumbnail) return 0;
      code = record_error(err_entrada_ilegivel, failed(hr) ? hr : e_fail,
                          "a imagem do vídeo não pôde ser lida perto de %.1f s", seconds_of(time));
      return -1;
    }
    // Handled before the sample from the same read is converted, so that its stride and visible
    // area are the new ones.
    if (flags & readerf_currentmediatypechanged) {
      if (int e = read_delivered_type()) {
        code = e;
        return -1;
      }
      decide_rotation();
    }
    if (flags & readerf_endofstream) return 0;
    // A read can succeed without a sample, for instance at a gap in the stream; it still counts
    // towards the limit below.
    if (sample) {
      std::int64_t duration = 0;
      bool has_duration = !failed(sample->sample_duration(&duration));
      // With a target of 10000000 (1 s) and pictures 400000 long, one at 9600000 ends exactly on
      // the target and is skipped; one at 9800000 ends at 10200000 and is taken.
      if (picture_ends_after(time, picture_length(has_duration, duration, converter_.frame_duration), target)) {
        bool converted = view_.attach(*sample) && picture::convert_picture(&view_, frame_, converter_);
        // The view lets go of the sample before the sample is released. Both happen before the
        // write, which may block on a slow reader; the pixels are already in the converter's
        // memory.
        view_.detach();
        sample.reset();
        if (converted) {
          // A thumbnail carries the time of its slot; a stamp of -1 selects the picture's own
          // time.
          if (write_frame_record(converter_.out_width, converter_.out_height, stamp >= 0 ? stamp : seconds_of(time),
                                 converter_.pixels.data()))
            return 1;
          code = 0;
          return -1;
        }
        // A picture that cannot be converted ends a thumbnail's search, but the frame stream
        // passes over it and reads on.
        if (thumbnail) return 0;
      }
    }
    // A limit of 0 means none. Otherwise skipped pictures count too: with 900, the 900th read
    // without a record gives up.
    if (read_limit > 0 && ++reads >= read_limit) return 0;
  }
}

bool frame_run::write_frame_record(std::uint32_t width, std::uint32_t height, double seconds,
                                   const std::uint8_t* pixels) {
  // Read once, so that begin and end stay paired. The end call also runs after a failed write.
  const bool windowed = job_.frame_windowed();
  if (windowed) job_.begin_frame_write();
  auto header = frame_record_header(width, height, seconds);
  bool written = write_in_pieces(out_, header.data(), header.size());
  if (written && width != 0 && height != 0 && pixels)
    written = write_in_pieces(out_, pixels, static_cast<std::size_t>(width) * height * 4);
  if (windowed) job_.end_frame_write();
  return written;
}

// Evenly spaced thumbnails: each from a seek to its time, taking the first picture that ends
// after half a slice before it; an empty record for a slot without one.
int frame_run::thumbnails() {
  const std::uint32_t count = thumbnail_count(request_.quantas);
  const std::int64_t lead = thumbnail_lead(source_.duration, count);
  for (std::uint32_t i = 0; i < count; ++i) {
    thumbnail_time t = thumbnail_time_at(i, count, source_.duration);
    int r = 0;
    if (seek_to(t.target)) {
      int code = 0;
      // Four thumbnails of a 100 s video have slices of 25 s. The second is at 37.5 s with a lead
      // of 12.5 s, so it takes the first picture ending after 25 s, which may be one just after
      // the key frame the seek landed on.
      r = next_frame(t.target - lead, t.seconds, true, thumbnail_read_limit, code);
      if (r < 0) return code;
    }
    // Sending an empty record keeps the records in step with the slots. A failed write means the
    // reader has gone, which ends the run without an error.
    if (r == 0 && !write_frame_record(0, 0, t.seconds, nullptr)) return 0;
  }
  return 0;
}

// Every frame that ends after the start, in decoding order, to the end of the stream.
int frame_run::frames() {
  // Milliseconds to 100-ns units, widened first: 300000 ms becomes 3000000000, too large for a
  // signed 32-bit number.
  const std::int64_t start = static_cast<std::int64_t>(request_.inicio_ms) * 10000;
  const double start_s = seconds_of(start);
  std::int64_t read_limit = 0;
  if (request_.inicio_ms >= 1 && !seek_to(start)) {
    if (start_s > seekless_start_limit_s)
      return record_error(err_entrada_ilegivel, 0,
                          "este vídeo não aceita busca: a prévia não chega a %.1f s sem decodificar o vídeo desde o "
                          "começo",
                          start_s);
    // Starting at 10 s and 30 frames per second, this allows (10 + 5) × 30 = 450 reads.
    read_limit = seekless_read_limit(start_s, source_.rate_num, source_.rate_den);
  }
  int code = 0;
  // Only the first picture is subject to the limit; once it has arrived, the loop below reads on
  // without one.
  int r = next_frame(start, -1, false, read_limit, code);
  // After an accepted seek, or from the beginning, no picture is not an error: a start past the
  // end gives an empty stream and code 0.
  if (r == 0 && read_limit > 0)
    return record_error(err_entrada_ilegivel, 0, "este vídeo não aceita busca e o quadro de %.1f s não saiu a tempo",
                        start_s);
  while (r > 0) r = next_frame(start, -1, false, 0, code);
  return r < 0 ? code : 0;
}

}  // namespace

int stream_frames(job_control& job, source_description& source, int rotation, const frame_request& request,
                  record_output& out) {
  frame_run run(job, source, rotation, request, out);
  return run.run();
}

int run_frame_command(job_control& job, const os_string& path, const frame_request& request) {
  int result = require_media_platform();
  if (result == 0) {
    source_description source;
    result = describe_source(path, source);
    if (result == 0) result = stream_frames(job, source, source_rotation(path, source), request, standard_output_records());
  }
  // A cancelled preview counts as a normal end: the pending error is dropped and the exit code is
  // 0. An expired time limit keeps its code.
  if (result == err_cancelado) {
    clear_pending_error();
    return 0;
  }
  return result;
}

}  // namespace vortaline::media
