/* The 64-bit twin of the preload library: 64-bit processes (wine64, wineserver, the tools the
 * tests start) find a library at the path given to LD_PRELOAD and load it quietly; it does nothing. */
