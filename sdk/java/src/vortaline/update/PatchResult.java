package vortaline.update;

/**
 * What applying a patch did.
 *
 * @param size the new file's size, checked
 * @param sha256 the new file's SHA-256, checked
 * @param entriesRebuilt zip entries compressed again by this runtime's Deflater
 * @param entriesFetched zip entries whose compressed bytes this runtime could not rebuild and
 *     fetched from the object
 * @param bytesFetched the bytes those entries took from the object
 */
public record PatchResult(long size, String sha256, int entriesRebuilt, int entriesFetched, long bytesFetched) {}
