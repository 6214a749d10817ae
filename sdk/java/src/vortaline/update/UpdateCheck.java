package vortaline.update;

import java.util.Optional;

/**
 * What a check found.
 *
 * @param status whether there is an update for this installation
 * @param channel the verified channel document
 * @param plan what downloading the update takes, when there is one
 */
public record UpdateCheck(Status status, ChannelDocument channel, Optional<DownloadPlan> plan) {
  /** Whether there is an update for this installation. */
  public enum Status {
    /** The channel offers the installed release or an older one. */
    UP_TO_DATE,
    /** The channel offers a newer release that fits the installed base. */
    AVAILABLE,
    /** The channel offers a newer release whose manifest does not list the installed base. */
    NOT_FOR_THIS_BASE
  }

  /**
   * The bytes downloading the update fetches from what is installed now.
   *
   * @return 0 when there is nothing to download
   */
  public long downloadBytes() {
    return plan.map(DownloadPlan::downloadBytes).orElse(0L);
  }
}
