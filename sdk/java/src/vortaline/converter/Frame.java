package vortaline.converter;

import java.nio.ByteBuffer;
import java.util.Objects;

/**
 * One picture sent by {@code --miniaturas} or {@code --quadros}: upright pixels, rows top to
 * bottom, each pixel the four bytes B, G, R, 255. A thumbnail position for which no picture could
 * be made arrives as a frame of width and height 0 with no pixels. Immutable: {@link #pixels()}
 * gives a copy, {@link #pixelBuffer()} a read-only view without copying.
 */
public final class Frame {
  private final int width;
  private final int height;
  private final double seconds;
  private final byte[] pixels;

  /**
   * A frame.
   *
   * @param width width in pixels
   * @param height height in pixels
   * @param seconds the picture's time in the video
   * @param pixels {@code width * height * 4} bytes (copied)
   */
  public Frame(int width, int height, double seconds, byte[] pixels) {
    this(width, height, seconds, pixels.clone(), true);
  }

  private Frame(int width, int height, double seconds, byte[] pixels, boolean checked) {
    if (width < 0 || height < 0) {
      throw new IllegalArgumentException("width, height: negative (" + width + "x" + height + ")");
    }
    if ((long) width * height * 4 != Objects.requireNonNull(pixels, "pixels").length) {
      throw new IllegalArgumentException("pixels: " + pixels.length + " bytes for " + width + "x" + height);
    }
    this.width = width;
    this.height = height;
    this.seconds = seconds;
    this.pixels = pixels;
  }

  // A frame that takes the array it was read into.
  static Frame of(int width, int height, double seconds, byte[] pixels) {
    return new Frame(width, height, seconds, pixels, true);
  }

  /**
   * The width.
   *
   * @return pixels
   */
  public int width() {
    return width;
  }

  /**
   * The height.
   *
   * @return pixels
   */
  public int height() {
    return height;
  }

  /**
   * The picture's time in the video.
   *
   * @return seconds
   */
  public double seconds() {
    return seconds;
  }

  /**
   * The pixels.
   *
   * @return a copy of the {@code width * height * 4} bytes
   */
  public byte[] pixels() {
    return pixels.clone();
  }

  /**
   * The pixels without a copy.
   *
   * @return a read-only buffer of the {@code width * height * 4} bytes
   */
  public ByteBuffer pixelBuffer() {
    return ByteBuffer.wrap(pixels).asReadOnlyBuffer();
  }

  @Override
  public String toString() {
    return "Frame[" + width + "x" + height + " at " + seconds + " s]";
  }
}
