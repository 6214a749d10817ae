package vortaline.converter;

/**
 * What {@code --imagem-info} says about a picture file.
 *
 * @param frames number of frames (pages) in the file ({@code quadros})
 * @param width width of the first frame in pixels ({@code largura})
 * @param height height of the first frame in pixels ({@code altura})
 */
public record ImageInfo(int frames, int width, int height) {}
