// Filled in by the sign-in screen, which injects it after each navigation.
