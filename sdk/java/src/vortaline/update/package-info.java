/**
 * Updates: {@link vortaline.update.DeliveryClient} finds, downloads and stages one from a delivery
 * folder over HTTP (the delivery folder's formats and the decoder of its patches are here too, and
 * the publisher runs the same decoder over every patch it writes); {@link
 * vortaline.update.UpdateSession} drives a staged update to its {@link vortaline.update.UpdateResult}.
 */
package vortaline.update;
