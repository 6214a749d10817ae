package vortaline.converter;

import java.util.Map;
import vortaline.internal.Values;

/**
 * What {@code --info} says about a media file. A file the converter cannot open is not an error
 * here: it comes back with {@code readable} false and the reason in {@code reason}, every other
 * member zero or empty.
 *
 * @param readable a video or an audio stream was found ({@code legivel})
 * @param seconds duration in seconds, 0 when unknown ({@code duracao})
 * @param width display width after pixel aspect and rotation, 0 without video ({@code largura})
 * @param height display height, 0 without video ({@code altura})
 * @param fps frame rate of the first video stream, 0 when unknown ({@code fps})
 * @param hasVideo a video stream exists ({@code video})
 * @param hasAudio an audio stream exists ({@code audio})
 * @param videoCodec short codec name of the first video stream ({@code codecVideo})
 * @param audioCodec short codec name of the first audio stream ({@code codecAudio})
 * @param videoTracks number of video streams ({@code trilhasVideo})
 * @param audioTracks number of audio streams ({@code trilhasAudio})
 * @param rotation clockwise rotation of the picture in degrees ({@code rotacao})
 * @param decodable this machine can decode the video ({@code decodifica})
 * @param reason why the file is unreadable or its video not decodable; empty otherwise
 *     ({@code motivo})
 */
public record MediaInfo(
    boolean readable,
    double seconds,
    int width,
    int height,
    double fps,
    boolean hasVideo,
    boolean hasAudio,
    String videoCodec,
    String audioCodec,
    int videoTracks,
    int audioTracks,
    int rotation,
    boolean decodable,
    String reason) {

  static MediaInfo of(Map<String, Object> j) {
    return new MediaInfo(
        Values.bool(j, "legivel"),
        Values.number(j, "duracao"),
        (int) Values.number(j, "largura"),
        (int) Values.number(j, "altura"),
        Values.number(j, "fps"),
        Values.bool(j, "video"),
        Values.bool(j, "audio"),
        Values.text(j, "codecVideo"),
        Values.text(j, "codecAudio"),
        (int) Values.number(j, "trilhasVideo"),
        (int) Values.number(j, "trilhasAudio"),
        (int) Values.number(j, "rotacao"),
        Values.bool(j, "decodifica"),
        Values.text(j, "motivo"));
  }
}
