// Filled in by the hidden local-settings script host, which injects it as its script bridge.
