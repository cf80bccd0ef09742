// Filled in by the sign-in screen, which injects it to fill a login form with remembered fields.
