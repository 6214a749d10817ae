package vortaline.update;

import java.util.Optional;

/**
 * How far a download has come, handed to the application's listener after every piece of work.
 *
 * @param planned the bytes the plan fetches over the network
 * @param fetched the bytes received so far (fetched again after a fault included)
 * @param reused the bytes of the staged files taken from the installation or the cache
 * @param filesDone the files built, checked and in place
 * @param files the files of the update
 * @param note what just happened when it is worth telling (a patch that failed, a retry)
 */
public record DownloadProgress(long planned, long fetched, long reused, int filesDone, int files,
    Optional<String> note) {}
