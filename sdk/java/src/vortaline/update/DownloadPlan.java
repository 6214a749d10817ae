package vortaline.update;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.Optional;

/**
 * How every file of an update is had: already installed and identical, made by a patch from the
 * installed file, or fetched whole. Made by {@link DeliveryClient#check}.
 */
public final class DownloadPlan {
  /** How one file is had. */
  public enum Source {
    /** The installed file is identical: it is copied, nothing is fetched. */
    INSTALLED,
    /** A patch from an installed file's exact SHA-256 makes it. */
    PATCH,
    /** Its whole object is fetched. */
    OBJECT
  }

  /**
   * One file of the update.
   *
   * @param file the file as the index names it
   * @param source how it is had
   * @param base the installed file it is copied or patched from, relative to the install folder
   *     ({@code app/...}); empty for a whole object
   * @param patch the patch, for {@link Source#PATCH}
   * @param fetchBytes what it fetches over the network
   */
  public record Step(DeliveryIndex.FileEntry file, Source source, String base,
      java.util.Optional<DeliveryIndex.PatchEntry> patch, long fetchBytes) {}

  private final ChannelDocument channel;
  private final byte[] manifest;
  private final byte[] signature;
  private final Optional<byte[]> keyStatements;
  private final DeliveryIndex index;
  private final List<Step> steps;

  DownloadPlan(ChannelDocument channel, byte[] manifest, byte[] signature, Optional<byte[]> keyStatements,
               DeliveryIndex index, List<Step> steps) {
    this.channel = channel;
    this.manifest = manifest.clone();
    this.signature = signature.clone();
    this.keyStatements = keyStatements.map(byte[]::clone);
    this.index = index;
    this.steps = List.copyOf(steps);
  }

  /**
   * The channel document the plan was made from.
   *
   * @return the document
   */
  public ChannelDocument channel() {
    return channel;
  }

  /**
   * The release's delivery index.
   *
   * @return the index
   */
  public DeliveryIndex index() {
    return index;
  }

  /**
   * One step per file of the manifest, in its order.
   *
   * @return the steps
   */
  public List<Step> steps() {
    return steps;
  }

  /**
   * The bytes the plan fetches over the network, each object or patch counted once.
   *
   * @return their sum
   */
  public long downloadBytes() {
    // Files with the same content share their object (and their patch): it is fetched once.
    java.util.Map<String, Long> pieces = new java.util.HashMap<>();
    for (Step s : steps) {
      if (s.source() != Source.INSTALLED) {
        pieces.put(s.patch().map(DeliveryIndex.PatchEntry::sha256).orElse(s.file().sha256()), s.fetchBytes());
      }
    }
    return pieces.values().stream().mapToLong(Long::longValue).sum();
  }

  /**
   * The bytes of the update's files, what the staging folder holds once they are staged.
   *
   * @return their sum
   */
  public long stagedBytes() {
    return steps.stream().mapToLong(s -> s.file().size()).sum();
  }

  /**
   * The update session's request that installs this plan's update from the folder
   * {@link DeliveryClient#stage} staged it in, where it is (nothing is copied; the next stage into
   * the folder replaces it). The request is for this JVM and its paths are written as they are;
   * {@link UpdateRequest#withHandOff}, {@link UpdateRequest#withPidX86} and the others change that.
   *
   * <pre>{@code
   * Path staged = client.stage(plan, stagingFolder, progress, cancelled);
   * UpdateSession session = UpdateSession.start(
   *     plan.request(staged, List.of(launcherExe.toString()), intentFile, resultado, pendente), listener);
   * }</pre>
   *
   * @param staged the staged folder
   * @param launcherCommand the words that start the installation's {@code Vortaline.exe}
   * @param intentFile where the intent file is written
   * @param resultado where the orchestrator writes the outcome record
   * @param pendente where the new version writes its confirmation
   * @return the request
   * @throws IOException when {@code staged} does not hold this plan's update (its manifest is
   *     missing or another one)
   */
  public UpdateRequest request(Path staged, List<String> launcherCommand, Path intentFile, Path resultado,
                               Path pendente) throws IOException {
    Path file = staged.resolve("manifesto.txt");
    if (!Files.isRegularFile(file) || Files.size(file) != manifest.length
        || !Arrays.equals(Files.readAllBytes(file), manifest)) {
      throw new IOException(staged + " does not hold the staged update " + channel.version() + "-"
          + channel.buildId());
    }
    return new UpdateRequest(launcherCommand, staged, staged, intentFile, resultado, pendente, channel.buildId(),
        channel.version(), 0, Optional.empty());
  }

  byte[] manifest() {
    return manifest.clone();
  }

  byte[] signature() {
    return signature.clone();
  }

  Optional<byte[]> keyStatements() {
    return keyStatements.map(byte[]::clone);
  }

  @Override
  public String toString() {
    return "DownloadPlan[" + channel.version() + "-" + channel.buildId() + ", " + steps.size() + " files, "
        + downloadBytes() + " bytes to fetch]";
  }
}
