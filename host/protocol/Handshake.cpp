// Handshake: to be written
