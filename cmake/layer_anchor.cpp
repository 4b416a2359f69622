// Keeps every library target non-empty while its layer is still being filled in.
