/* Preloaded into 32-bit Wine processes that run under qemu's user-mode emulation. It mends two
 * ways in which qemu-i386 differs from the kernel that 32-bit Wine expects.
 *
 * 1. Start-up time.
 * Without a preloader, 32-bit Wine reserves the address space above 0x7ffe0000 with
 * mmap(MAP_FIXED_NOREPLACE). qemu-user takes that flag as a mere hint and maps somewhere else,
 * so Wine unmaps, halves the range and tries again, down to 64 KB pieces: tens of thousands of
 * calls and about a minute for every process start. Under emulation that area belongs to qemu
 * anyway, so such requests fail here at once with EEXIST, as the kernel itself would answer a
 * taken range; every other mapping goes to the C library unchanged.
 *
 * 2. The thread's TEB. 32-bit Wine points %fs of each thread at its TEB through a thread-local GDT
 * entry (set_thread_area) when it can get one, and loads %fs again from that entry after signals
 * and system calls. The kernel keeps such entries per thread; qemu-user keeps one table for the
 * whole process, so the last thread to start moves every other thread's %fs to its own TEB: a
 * thread then runs with another thread's identity and stack limits (Wine's "unexpected trap",
 * illegal instructions, a call waiting forever for a reply that another thread took). Taking
 * the free thread-local entries here, before Wine starts, makes Wine fall back to what it
 * does where set_thread_area is missing: an LDT entry of its own for each thread, which qemu
 * keeps apart correctly.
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

/* mmap and mmap64 differ only in the type of the offset. */
#define PASS_THROUGH_UNLESS_REFUSED(name, offset_type)                                                     \
    __attribute__((visibility("default"))) void* name(void* address, size_t_ length, int protection,      \
                                                      int flags, int fd, offset_type offset) {             \
        static void* (*next)(void*, size_t_, int, int, int, offset_type);                                  \
        if (refused(address, flags)) return (void*)-1;                                                     \
        if (!next) next = (void* (*)(void*, size_t_, int, int, int, offset_type))dlsym(RTLD_NEXT_, #name); \
        return next(address, length, protection, flags, fd, offset);                                       \
    }

PASS_THROUGH_UNLESS_REFUSED(mmap, off_t_)
PASS_THROUGH_UNLESS_REFUSED(mmap64, off64_t_)

/* The kernel's struct user_desc. */
struct thread_area {
    unsigned int entry_number;
    unsigned int base_addr;
    unsigned int limit;
    unsigned int seg_32bit : 1;
    unsigned int contents : 2;
    unsigned int read_exec_only : 1;
    unsigned int limit_in_pages : 1;
    unsigned int seg_not_present : 1;
    unsigned int useable : 1;
};

static int set_thread_area(struct thread_area* area) {
    int result;
    __asm__ __volatile__("pushl %%ebx\n\t"
                         "movl %2, %%ebx\n\t"
                         "int $0x80\n\t"
                         "popl %%ebx"
                         : "=a"(result)
                         : "0"(243 /* set_thread_area */), "r"(area)
                         : "memory");
    return result;
}

/* Claims every free thread-local GDT entry (there are three; the C library holds one) with a
 * descriptor that nothing loads. */
__attribute__((constructor)) static void take_free_thread_areas(void) {
    for (int i = 0; i < 3; ++i) {
        struct thread_area area = {(unsigned int)-1, 0, 0xfffff, 1, 0, 0, 1, 0, 1};
        if (set_thread_area(&area) < 0) break;
    }
}
