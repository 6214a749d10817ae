package vortaline.converter;

/**
 * One picture sent by {@code --miniaturas} or {@code --quadros}: upright pixels, rows top to
 * bottom, each pixel the four bytes B, G, R, 255. A thumbnail position for which no picture could
 * be made arrives as a frame of width and height 0 with no pixels.
 *
 * @param width width in pixels
 * @param height height in pixels
 * @param seconds the picture's time in the video
 * @param pixels {@code width * height * 4} bytes
 */
public record Frame(int width, int height, double seconds, byte[] pixels) {}
