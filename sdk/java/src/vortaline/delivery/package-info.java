/**
 * Update delivery: the formats of a published delivery folder (the channel document and the
 * delivery index) and the decoder of its patches. The publisher runs the same decoder over every
 * patch it writes; the application's update client uses it to build a new file from an installed
 * one.
 */
package vortaline.delivery;
