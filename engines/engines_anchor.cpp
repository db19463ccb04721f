// Keeps the library target alive while the engines are being built.
