/* Preloaded into 32-bit Wine processes that run under qemu's user-mode emulation.
 *
 * Without a preloader, 32-bit Wine reserves the address space above 0x7ffe0000 with
 * mmap(MAP_FIXED_NOREPLACE). qemu-user takes that flag as a mere hint and maps somewhere else,
 * so Wine unmaps, halves the range and tries again, down to 64 KB pieces: tens of thousands of
 * calls and about a minute for every process start. Under emulation that area belongs to qemu
 * anyway, so such requests fail here at once with EEXIST, as the kernel itself would answer a
 * taken range; every other mapping goes to the C library unchanged.
 *
 * Built without the C library's headers (the machine that builds it has none for i386): the
 * few declarations it needs are its own. */
typedef unsigned int size_t_;
typedef long long off64_t_;
typedef long off_t_;

#define MAP_FIXED_NOREPLACE_ 0x100000
#define EEXIST_ 17
#define RTLD_NEXT_ ((void*)-1l)
#define RESERVED_FROM 0x7ffe0000ul

extern int* __errno_location(void);
extern void* dlsym(void* handle, const char* name);

static int refused(void* address, int flags) {
    if ((flags & MAP_FIXED_NOREPLACE_) && (unsigned long)address >= RESERVED_FROM) {
        *__errno_location() = EEXIST_;
        return 1;
    }
    return 0;
}

__attribute__((visibility("default"))) void* mmap(void* address, size_t_ length, int protection, int flags,
                                                  int fd, off_t_ offset) {
    static void* (*next)(void*, size_t_, int, int, int, off_t_);
    if (refused(address, flags)) return (void*)-1;
    if (!next) next = (void* (*)(void*, size_t_, int, int, int, off_t_))dlsym(RTLD_NEXT_, "mmap");
    return next(address, length, protection, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* address, size_t_ length, int protection, int flags,
                                                    int fd, off64_t_ offset) {
    static void* (*next)(void*, size_t_, int, int, int, off64_t_);
    if (refused(address, flags)) return (void*)-1;
    if (!next) next = (void* (*)(void*, size_t_, int, int, int, off64_t_))dlsym(RTLD_NEXT_, "mmap64");
    return next(address, length, protection, flags, fd, offset);
}
