/* A serial library with only two of the seven functions, for the driver to refuse. */
int SetWaitTimeout(int milliseconds) {
    return milliseconds >= 0;
}
int OpenPort(int port, int access, int share, int mode, int reserved1, int reserved2) {
    return port + access + share + mode + reserved1 + reserved2 > 0 ? 100 : -1;
}
