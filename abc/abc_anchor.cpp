// Keeps the library target alive while the stages are being built.
