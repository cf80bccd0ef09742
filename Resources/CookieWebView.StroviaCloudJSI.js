// Filled in by the sign-in screen, which injects it as the sign-in page's script bridge.
