// Filled in by the consent page screen, which injects it as the consent page's script bridge.
