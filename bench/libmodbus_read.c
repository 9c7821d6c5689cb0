/* The reference client of the rs485ctl benchmark: libmodbus reading the
 * monitoring registers (3 from register 2) at slave 1, timed around each
 * modbus_read_registers call.
 *
 *   rs485-bench-libmodbus DEVICE BAUD COUNT
 *
 * Prints one line per read: the milliseconds it took, or "fail". COUNT 1
 * also serves as the reference for process start to first request. */
#include <errno.h>
#include <modbus/modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: %s DEVICE BAUD COUNT\n", argv[0]);
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], atoi(argv[2]), 'N', 8, 1);
    if (ctx == NULL || modbus_set_slave(ctx, 1) != 0 || modbus_connect(ctx) != 0) {
        fprintf(stderr, "libmodbus: cannot open %s: %s\n", argv[1], modbus_strerror(errno));
        return 3;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    const int count = atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
        uint16_t registers[3];
        const double start = now_ms();
        const int got = modbus_read_registers(ctx, 2, 3, registers);
        const double took = now_ms() - start;
        if (got == 3)
            printf("%.3f\n", took);
        else
            printf("fail\n");
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return 0;
}
