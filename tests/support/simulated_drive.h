// Simulated MMC drives behind the engine's transport seam, on the engine's
// clock (a FakeClock in tests): discs of every profile the engine knows,
// tray and door, spin-up, queued UNIT ATTENTIONs, write-once sequential
// media with their next writable address, overwritable media with formatted
// and unformatted capacities, a strict write parameters page, a small write
// buffer whose errors surface late, long operations with progress, a log of
// every command, and injected faults.
#pragma once

#include "temp_dir.h"

#include "engine/devices/mmc_transport.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qvx::test {

namespace profile {
constexpr uint16_t kNone = 0x00, kCdRom = 0x08, kCdR = 0x09, kCdRw = 0x0A, kDvdRom = 0x10, kDvdMinusR = 0x11,
                   kDvdRam = 0x12, kDvdMinusRwRestricted = 0x13, kDvdMinusRw = 0x14, kDvdMinusRDl = 0x15,
                   kDvdMinusRDlJump = 0x16, kDvdPlusRw = 0x1A, kDvdPlusR = 0x1B, kDvdPlusRwDl = 0x2A,
                   kDvdPlusRDl = 0x2B, kBdRom = 0x40, kBdR = 0x41, kBdRRrm = 0x42, kBdRe = 0x43, kHdDvdRom = 0x50;
}

// Every profile above but none, in number order.
std::vector<uint16_t> all_profiles();

// A sense reply the drive gives.
struct SimSense {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
    bool deferred = false;     // response code 0x71 / 0x73
    bool descriptor = false;   // descriptor format (0x72 / 0x73)
    int length = -1;           // bytes returned; -1 for the whole sense
    bool progress_valid = false;
    uint16_t progress = 0;
    bool information_valid = false;
    uint32_t information = 0;  // the LBA a medium error concerns
};
std::vector<uint8_t> sense_bytes(const SimSense& sense);

// One command as the drive received it.
struct SimCommand {
    std::vector<uint8_t> cdb;
    ScsiDirection direction = ScsiDirection::None;
    uint32_t length = 0;
    uint32_t timeout_ms = 0;
    std::vector<uint8_t> data_out;  // parameter data; WRITE(10) data goes to the disc instead
    uint8_t opcode() const { return cdb.empty() ? 0 : cdb[0]; }
    // "28 00 00 00 00 10 00 00 20 00"
    std::string hex() const;
};

// A fault the drive puts into the commands it receives.
struct SimFault {
    enum class Kind {
        Sense,      // the command is not carried out and answers `sense`
        Transport,  // the pass-through reports these numbers; the command is not carried out
        Residual,   // carried out, but `residual` bytes of its data do not move
    };
    uint8_t opcode = 0;
    int skip = 0;   // matching commands let through first
    int times = 1;  // matching commands hit; -1 for every one
    Kind kind = Kind::Sense;
    SimSense sense;
    int os_error = 0;
    uint8_t status = 0;
    uint16_t host_status = 0;
    uint16_t driver_status = 0;
    uint32_t residual = 0;
};

// The usual faults: a sense answer, a host time-out with good status, a
// failing pass-through call, and a transfer short by some bytes.
SimFault sense_fault(uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq, int times = 1);
SimFault host_timeout_fault(uint8_t opcode, int times = 1);
SimFault errno_fault(uint8_t opcode, int os_error, int times = 1);
SimFault residual_fault(uint8_t opcode, uint32_t residual, int times = 1);

// 2048-byte sectors; only sectors that are not all zero take memory.
bool is_zero_sector(const uint8_t* sector);
class SectorStore {
public:
    // A null sector writes zeros.
    void write(uint32_t lba, const uint8_t* sector);
    void read(uint32_t lba, uint8_t* sector) const;
    void clear() { chunks_.clear(); }
    // Takes the memory of the first `sectors` sectors now rather than as
    // they are written, so that a timed run does not pay for it.
    void reserve(uint32_t sectors);

private:
    static constexpr uint32_t kChunkSectors = 32;
    struct Chunk {
        std::vector<uint8_t> bytes;
        uint32_t used = 0;  // a bit for each sector that is not all zero
    };
    std::map<uint32_t, Chunk> chunks_;
};

// What is in the tray, and its state as the drive changes it.
struct SimDisc {
    uint16_t profile = 0;
    uint32_t capacity = 0;   // sectors: up to the lead-out, or the (formattable) size
    // Overwritable media: false reports an unformatted disc (capacity type 1).
    bool formatted = true;
    // -1: the drive's own choice; 1, 2 or 3 forces the type of the current
    // capacity descriptor of READ FORMAT CAPACITIES.
    int capacity_type = -1;
    uint8_t disc_status = 0;  // 0 blank, 1 appendable (incomplete), 2 complete
    bool erasable = false;
    // Sequential media: the open (invisible) track and what lies before it.
    uint16_t sessions = 1;
    uint16_t first_track_in_session = 1;
    uint16_t track = 1;        // number of the invisible track, or of the last one when complete
    uint32_t track_start = 0;  // its first sector
    uint32_t nwa = 0;          // next writable address
    uint32_t last_track_start = 0;  // of the last complete track
    uint32_t recorded_end = 0;      // sector after the last recorded one
    SectorStore content;
};

// Sectors between one session's end and the next one's data.
constexpr uint32_t kSessionGap = 11400;

// A blank disc of the profile with a capacity typical of its kind.
SimDisc blank_disc(uint16_t profile);
// A disc holding `sectors` of data in one track from LBA 0: closed (or
// pressed, for ROM profiles) or left appendable with a next session.
SimDisc recorded_disc(uint16_t profile, uint32_t sectors, bool closed);

class SimulatedDrives;

class SimulatedDrive {
public:
    // Identity: the node and its device number.
    std::string path;
    uint32_t major = 11;
    uint32_t minor = 0;

    // The drive.
    std::vector<uint16_t> profiles = all_profiles();  // its profile list
    bool tray_calls = true;       // the system's tray and door calls exist (else ENOTTY)
    bool can_close_tray = true;
    bool eject_busy = false;      // the system's eject call refuses (another program has the node open)
    bool read_only_node = false;  // opening for writing fails with EACCES
    int busy_exclusive = 0;       // exclusive opens refused with EBUSY this many times
    int unmount_busy = 0;         // unmounts refused with EBUSY this many times
    uint32_t spin_up_ms = 3000;
    uint32_t buffer_sectors = 64;
    uint64_t write_rate = 0;      // bytes per second from buffer to disc; 0: only when pushed or flushed
    uint32_t flush_ms = 1000;
    uint32_t close_track_ms = 2000;
    uint32_t close_session_ms = 4000;
    uint32_t blank_minimal_ms = 20000;
    uint32_t blank_full_ms = 300000;
    uint8_t page_length = 0x32;    // of mode page 05
    bool page_savable = true;      // MODE SENSE reports PS; MODE SELECT must clear it
    bool mode_block_descriptor = false;  // MODE SENSE returns a block descriptor although DBD asks not to
    bool refuse_fua = false;
    bool refuse_sync_immed = false;
    bool report_nwa = true;  // READ TRACK INFORMATION marks the next writable address valid (NWA_V)
    int64_t last_lba_reply = -1;  // READ CAPACITY answers this last LBA instead of the disc's
    std::set<uint32_t> read_errors;    // READ fails at these sectors (3/11/00)
    std::set<uint32_t> write_errors;   // these fail when they leave the buffer (deferred 3/0C/00)
    std::set<uint32_t> silent_errors;  // these reach the disc damaged, the buffer's copy stays good
    // The long operations of these opcodes report success but leave the
    // disc as it was: a drive that closes or blanks nothing and says so.
    std::set<uint8_t> quiet_failures;
    std::vector<SimFault> faults;
    std::deque<SimSense> unit_attentions;

    // The long operation the command with this opcode starts ends with
    // `sense` and leaves the disc as it was: as a deferred error on the next
    // command after an Immed start, else as the command's own answer.
    void fail_late(uint8_t opcode, const SimSense& sense) { late_failures_[opcode] = sense; }

    // A disc goes in: a medium change is reported and the drive spins up.
    void insert(SimDisc disc);
    // The disc is there and ready at once.
    void set_disc(SimDisc disc);
    void remove_disc();
    bool has_disc() const { return disc_ != nullptr; }
    SimDisc& disc() { return *disc_; }
    // Bytes on the disc itself (what the buffer holds is not there yet).
    std::vector<uint8_t> disc_bytes(uint32_t lba, uint32_t count) const;
    void fill(uint32_t lba, const std::vector<uint8_t>& bytes);

    bool tray_open = false;
    bool door_locked = false;
    uint16_t read_speed = 0;   // of the last SET CD SPEED
    uint16_t write_speed = 0;
    std::vector<uint8_t> write_page() const { return page_; }  // page 05 as last selected
    size_t buffered() const { return buffer_.size(); }
    std::vector<uint64_t> buffer_empty_ticks;  // when the buffer ran dry in a track being written
    std::vector<TrayAction> tray_log;

    const std::vector<SimCommand>& log() const { return log_; }
    std::vector<std::string> trace() const;  // the CDBs in hex, in order
    void clear_log() { log_.clear(); }

private:
    friend class SimulatedDrives;
    struct Reply {
        ScsiResult* result;
        uint8_t* data;
        uint32_t length;
        void sense(const SimSense& s);
        void sense(uint8_t key, uint8_t asc, uint8_t ascq);
        void give(const std::vector<uint8_t>& bytes);  // data in, within the allocation
    };
    enum class Operation { None, Flush, CloseTrack, CloseSession, Finalize, Blank };

    void execute(const uint8_t* cdb, uint8_t cdb_length, void* data, uint32_t length, ScsiDirection direction,
                 uint32_t timeout_ms, ScsiResult* result);
    bool apply_fault(uint8_t opcode, Reply& reply, uint32_t* residual);
    void carry_out(const uint8_t* cdb, const uint8_t* out, Reply& reply);
    void update();
    bool ready() const;
    bool writer() const;
    bool busy_reply(uint8_t opcode, Reply& reply);
    bool media_reply(Reply& reply);
    void reset_write_page();

    void get_configuration(const uint8_t* cdb, Reply& reply);
    void read_disc_information(Reply& reply);
    void read_track_information(const uint8_t* cdb, Reply& reply);
    void read_format_capacities(Reply& reply);
    void read_capacity(Reply& reply);
    void mode_sense(const uint8_t* cdb, Reply& reply);
    void mode_select(const uint8_t* cdb, const uint8_t* out, Reply& reply);
    void read10(const uint8_t* cdb, Reply& reply);
    void write10(const uint8_t* cdb, const uint8_t* out, Reply& reply);
    void synchronize_cache(const uint8_t* cdb, Reply& reply);
    void close_track_session(const uint8_t* cdb, Reply& reply);
    void blank(const uint8_t* cdb, Reply& reply);
    void start_stop(const uint8_t* cdb, Reply& reply);
    int tray(TrayAction action);

    void start_operation(Operation op, uint8_t opcode, uint32_t duration_ms, bool immed, Reply& reply);
    void finish_operation();
    void apply_operation(Operation op);
    void close_track();
    void close_session(bool finalize);
    void push_sector(uint32_t lba, const uint8_t* sector);
    void drain_all();
    void flush_sector();
    bool read_sector(uint32_t lba, bool fua, uint8_t* out);
    uint32_t readable_end() const;

    std::unique_ptr<SimDisc> disc_;
    uint64_t ready_at_ = 0;
    Operation operation_ = Operation::None;
    uint8_t operation_opcode_ = 0;
    uint64_t operation_start_ = 0;
    uint64_t operation_end_ = 0;
    bool pending_error_ = false;
    SimSense pending_;
    std::map<uint8_t, SimSense> late_failures_;
    std::vector<uint8_t> page_;      // page 05 with its two header bytes
    bool page_selected_ = false;
    // A sector held by the drive; no bytes stand for a sector of zeros, so
    // that erasing a whole disc costs no memory.
    struct Buffered {
        uint32_t lba;
        std::vector<uint8_t> bytes;
    };
    static void copy_out(const std::vector<uint8_t>& bytes, uint8_t* out);
    std::deque<Buffered> buffer_;
    std::map<uint32_t, std::vector<uint8_t>> cache_;  // good copies of sectors written lately
    std::deque<uint32_t> cache_order_;
    bool writing_ = false;  // a track is being written: the buffer should not run dry
    uint64_t drained_at_ = 0;
    uint64_t drain_credit_ = 0;  // bytes the disc could have taken but had none for
    std::vector<SimCommand> log_;
};

// Installs itself as the engine's optical seam for its lifetime, with
// sysfs and proc folders of its own that list its drives and their mounts.
class SimulatedDrives {
public:
    SimulatedDrives();
    ~SimulatedDrives();
    SimulatedDrives(const SimulatedDrives&) = delete;
    SimulatedDrives& operator=(const SimulatedDrives&) = delete;

    // The next /dev/srN (or the given node name, "sr3"), with the vendor
    // and model its sysfs folder shows.
    SimulatedDrive& add(const std::string& name = "", const std::string& vendor = "QVXSIM",
                        const std::string& model = "Virtual Writer");
    SimulatedDrive* find(const std::string& path);

    // A mount of the drive's disc, listed in mountinfo.
    void mount(SimulatedDrive& drive, const std::string& mount_point);
    std::vector<std::string> mounts_of(const SimulatedDrive& drive) const;
    std::vector<std::string> unmounted;  // mount points unmounted, in order
    int open_handles() const;

    const std::string& sysfs_root() const { return sysfs_root_; }
    const std::string& proc_root() const { return proc_root_; }

private:
    struct Handle {
        SimulatedDrive* drive;
        bool write;
        bool exclusive;
    };
    struct Mount {
        SimulatedDrive* drive;
        std::string point;
    };
    static int t_open(void* context, const std::string& path, bool write, bool exclusive, int* handle);
    static void t_close(void* context, int handle);
    static void t_command(void* context, int handle, const uint8_t* cdb, uint8_t cdb_length, void* data,
                          uint32_t length, ScsiDirection direction, uint32_t timeout_ms, ScsiResult* result);
    static int t_tray(void* context, int handle, TrayAction action);
    static int t_device_number(void* context, int handle, uint32_t* major, uint32_t* minor);
    static int t_unmount(const std::string& mount_point);
    void write_mountinfo();

    mutable std::mutex lock_;
    TempDir folder_;
    std::string sysfs_root_;
    std::string proc_root_;
    std::vector<std::unique_ptr<SimulatedDrive>> drives_;
    std::map<int, Handle> handles_;
    int next_handle_ = 100;
    std::vector<Mount> mounts_;
    MmcTransport transport_;
    OpticalSeam seam_;
};

}  // namespace qvx::test
