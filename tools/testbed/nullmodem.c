/* Virtual null-modem cables for the Wine test bed.
 *
 * Each cable is two pseudo-terminals whose master sides are joined by this
 * relay, so that what a Windows program writes on one COM port arrives on the
 * other. The COM ports are symlinks in the Wine prefix's dosdevices folder.
 * The relay keeps every slave side open itself: otherwise a program closing
 * its port would hang up the pty and break the cable for the next open.
 *
 * usage: nullmodem DOSDEVICES_DIR A:B [C:D ...]   (port numbers, e.g. 11:12)
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

/* The bed's own cables and the search's 70, with room to spare. */
#define MAX_ENDS 512
#define QUEUE_SIZE (1 << 20)

struct end {
    int master;
    int slave;               /* held open so the pty survives the program's close */
    char link[4096];
    unsigned char *queue;    /* bytes read from the peer, waiting to be written here */
    size_t queued;
};

static struct end ends[MAX_ENDS];
static int end_count;
static volatile sig_atomic_t stopping;

static void on_signal(int sig) { (void)sig; stopping = 1; }

static int open_end(struct end *e, const char *dir, int port) {
    e->master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (e->master < 0 || grantpt(e->master) || unlockpt(e->master)) return -1;
    const char *slave_name = ptsname(e->master);
    if (!slave_name) return -1;
    e->slave = open(slave_name, O_RDWR | O_NOCTTY);
    if (e->slave < 0) return -1;
    struct termios t;
    if (tcgetattr(e->slave, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(e->slave, TCSANOW, &t);
    }
    snprintf(e->link, sizeof e->link, "%s/com%d", dir, port);
    unlink(e->link);
    if (symlink(slave_name, e->link)) return -1;
    e->queue = malloc(QUEUE_SIZE);
    return e->queue ? 0 : -1;
}

/* Writes as much of the queue as the pty takes now. */
static void flush_queue(struct end *e) {
    while (e->queued > 0) {
        ssize_t n = write(e->master, e->queue, e->queued);
        if (n <= 0) return;
        memmove(e->queue, e->queue + n, e->queued - (size_t)n);
        e->queued -= (size_t)n;
    }
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s DOSDEVICES_DIR A:B [C:D ...]\n", argv[0]);
        return 2;
    }
    for (int i = 2; i < argc && end_count + 2 <= MAX_ENDS; i++) {
        int a, b;
        if (sscanf(argv[i], "%d:%d", &a, &b) != 2) {
            fprintf(stderr, "bad pair %s\n", argv[i]);
            return 2;
        }
        if (open_end(&ends[end_count], argv[1], a) || open_end(&ends[end_count + 1], argv[1], b)) {
            perror("nullmodem");
            return 1;
        }
        end_count += 2;
    }
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    signal(SIGHUP, on_signal);

    /* Ready: the caller waits for this line before it starts programs. */
    printf("ready\n");
    fflush(stdout);

    unsigned char buffer[4096];
    while (!stopping) {
        struct pollfd fds[MAX_ENDS];
        for (int i = 0; i < end_count; i++) {
            struct end *peer = &ends[i ^ 1];
            fds[i].fd = ends[i].master;
            /* Stop reading from a side while its peer cannot take more. */
            fds[i].events = (peer->queued < QUEUE_SIZE - sizeof buffer ? POLLIN : 0) |
                            (ends[i].queued ? POLLOUT : 0);
            fds[i].revents = 0;
        }
        int ready = poll(fds, (nfds_t)end_count, 200);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < end_count; i++) {
            struct end *peer = &ends[i ^ 1];
            if (fds[i].revents & POLLIN) {
                ssize_t n = read(ends[i].master, buffer, sizeof buffer);
                if (n > 0) {
                    memcpy(peer->queue + peer->queued, buffer, (size_t)n);
                    peer->queued += (size_t)n;
                    flush_queue(peer);
                }
            }
            if (fds[i].revents & POLLOUT) flush_queue(&ends[i]);
        }
    }
    for (int i = 0; i < end_count; i++) unlink(ends[i].link);
    return 0;
}
