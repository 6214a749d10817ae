/**
 * The Vortaline desktop application's side of the native programs' contracts:
 * {@link vortaline.converter} runs the media converter, {@link vortaline.launch} serves the
 * launcher's start and hand-offs, {@link vortaline.update} drives an update,
 * {@link vortaline.delivery} finds, downloads and stages one from a delivery folder over HTTP.
 * Nothing but the JDK is needed at run time.
 */
module vortaline.sdk {
  exports vortaline.converter;
  exports vortaline.delivery;
  exports vortaline.launch;
  exports vortaline.update;

  requires transitive java.net.http;
}
