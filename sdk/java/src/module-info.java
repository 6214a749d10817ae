/**
 * The Vortaline desktop application's side of the native programs' contracts:
 * {@link vortaline.converter} runs the media converter, {@link vortaline.launch} serves the
 * launcher's start and hand-offs, {@link vortaline.update} finds, downloads and stages an update
 * from a delivery folder over HTTP and drives it to its result.
 * Nothing but the JDK is needed at run time.
 */
module vortaline.sdk {
  exports vortaline.converter;
  exports vortaline.launch;
  exports vortaline.update;

  requires transitive java.net.http;
}
