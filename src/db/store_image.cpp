// Compact images of large collection files: the documents as the cache holds them (json/doc.hpp),
// sealed under the key their file opens under, in a directory of their own outside the store
// directory. The next process opens such a collection by decrypting its image instead of
// decoding, decrypting and parsing years of JSON on every core. An image stands for one file
// exactly as it is: it names the file's identity and its envelope's nonce and tag, and an image
// that names anything else is never read (and is removed). The collection files, the change log
// and what a read gives are the same with or without images.
//
// An image file, "<collection file stem>.image", is a file of sealed pieces (store_internal.hpp):
//   "ZELKIMG1" and the head: the collection's aad, the file's identity (device, inode, size,
//   modification and change times), the envelope's iv and tag, a line each; then the pieces of
//   List::write_image: documents, then the texts.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "db/parallel.hpp"
#include "db/store_internal.hpp"

namespace db::store::detail {

namespace {

using file_io::os_message;

constexpr std::string_view kMagic = "ZELKIMG1";
constexpr size_t kPieceBytes = size_t{8} << 20;
constexpr size_t kPrefix = 4 + 1 + 12;  // length, last, nonce
constexpr size_t kTagBytes = 16;

// Store directory -> its images directory, guarded by its own lock (the store's thread asks
// while a command may hold the store's).
std::mutex g_image_dirs_lock;
std::unordered_map<std::string, std::string>& image_dirs() {
    static auto* dirs = new std::unordered_map<std::string, std::string>;
    return *dirs;
}

std::string piece_aad(std::string_view head, uint32_t index, bool last) {
    std::string aad(head);
    char tail[5];
    std::memcpy(tail, &index, 4);
    tail[4] = last ? 1 : 0;
    aad.append(tail, 5);
    return aad;
}

std::string framed_head(std::string_view magic, std::string_view head) {
    std::string out(magic);
    const auto size = static_cast<uint32_t>(head.size());
    out.append(reinterpret_cast<const char*>(&size), 4);
    out += head;
    return out;
}

struct PieceAt {
    uint64_t offset = 0;  // of its sealed bytes
    uint32_t size = 0;
    bool last = false;
    crypto::Nonce nonce{};
};

}  // namespace

std::string image_head(const Location& loc, const FileId& id, const Sealing& sealing) {
    std::string out = loc.aad + "\n";
    for (long long v : {static_cast<long long>(id.dev), static_cast<long long>(id.ino), static_cast<long long>(id.size),
                        id.mtime_s, id.mtime_ns, id.ctime_s, id.ctime_ns})
        out += std::to_string(v) + " ";
    out += "\n" + sealing.iv + "\n" + sealing.tag;
    return out;
}

std::string images_path(const std::string& images, const Location& loc, std::string_view kind) {
    std::string stem = loc.file;
    if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    return (fs::path(images) / (stem + "." + std::string(kind))).native();
}

bool has_head(const std::string& path, std::string_view magic, std::string_view head) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::string expected = framed_head(magic, head);
    std::string found(expected.size(), '\0');
    const bool same = file_io::read_all_at(fd, found.data(), found.size(), 0) && found == expected;
    ::close(fd);
    return same;
}

std::optional<std::vector<json::doc::List::ImagePiece>> read_pieces(const std::string& path, std::string_view magic,
                                                                    std::string_view head, const crypto::Key& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    const std::string expected = framed_head(magic, head);
    std::string found(expected.size(), '\0');
    if (size < found.size() || !file_io::read_all_at(fd, found.data(), found.size(), 0) || found != expected) {
        ::unlink(path.c_str());  // of a file that is no longer there
        return std::nullopt;
    }
    // Where each piece is; a file cut short holds none.
    std::vector<PieceAt> at;
    for (uint64_t offset = expected.size();;) {
        unsigned char prefix[kPrefix];
        if (offset + kPrefix > size || !file_io::read_all_at(fd, prefix, kPrefix, offset)) return std::nullopt;
        PieceAt piece;
        std::memcpy(&piece.size, prefix, 4);
        piece.last = prefix[4] == 1;
        std::memcpy(piece.nonce.data(), prefix + 5, 12);
        piece.offset = offset + kPrefix;
        offset = piece.offset + piece.size + kTagBytes;
        if (offset > size) return std::nullopt;
        at.push_back(piece);
        if (piece.last) {
            if (offset != size) return std::nullopt;
            break;
        }
    }
    std::vector<json::doc::List::ImagePiece> pieces(at.size());
    std::vector<char> opened(at.size(), 0);
    const size_t threads = std::min(db::parallel::workers(), at.size());
    db::parallel::run(threads, [&](size_t k) {
        for (size_t i = k; i < at.size(); i += threads) {
            auto& piece = pieces[i];
            piece.bytes.reset(new uint8_t[std::max<size_t>(at[i].size, 1)]);
            piece.size = at[i].size;
            crypto::Tag tag;
            if (!file_io::read_all_at(fd, piece.bytes.get(), piece.size, at[i].offset) ||
                !file_io::read_all_at(fd, tag.data(), tag.size(), at[i].offset + at[i].size))
                return;
            opened[i] = crypto::gcm_open(key, at[i].nonce, piece.bytes.get(), piece.size, tag,
                                         piece_aad(head, static_cast<uint32_t>(i), at[i].last))
                            .has_value();
        }
    });
    // Sealed under another key: the file will not open under this one either, and says so.
    for (char ok : opened)
        if (!ok) return std::nullopt;
    return pieces;
}

Result<void> write_pieces(const std::string& path, std::string_view magic, std::string_view head,
                          const crypto::Key& key,
                          const std::function<bool(const std::function<bool(std::string_view, bool)>& put)>& produce,
                          bool& produced) {
    const fs::path dir = fs::path(path).parent_path();
    const std::string temp = (dir / temp_file_name(fs::path(path).filename().native())).native();
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return fail(ec.message());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_message(errno));
    std::string error;
    auto written = file_io::write_all(fd, framed_head(magic, head));
    if (!written) error = written.error();
    uint32_t index = 0;
    std::string sealed;
    produced = written && produce([&](std::string_view bytes, bool last) {
        crypto::Nonce nonce{};
        if (auto r = crypto::random_bytes(nonce.data(), nonce.size()); !r) {
            error = r.error();
            return false;
        }
        sealed.assign(kPrefix, '\0');
        const auto size = static_cast<uint32_t>(bytes.size());
        std::memcpy(sealed.data(), &size, 4);
        sealed[4] = last ? 1 : 0;
        std::memcpy(sealed.data() + 5, nonce.data(), nonce.size());
        sealed.append(bytes);
        auto tag = crypto::gcm_seal(key, nonce, reinterpret_cast<unsigned char*>(sealed.data()) + kPrefix, bytes.size(),
                                    piece_aad(head, index++, last));
        if (!tag) {
            error = tag.error();
            return false;
        }
        sealed.append(reinterpret_cast<const char*>(tag->data()), tag->size());
        if (auto w = file_io::write_all(fd, sealed); !w) {
            error = w.error();
            return false;
        }
        return true;
    });
    const int closed = ::close(fd);
    const int close_err = errno;
    if (!produced || !error.empty() || closed != 0) {
        ::unlink(temp.c_str());
        if (error.empty() && produced) error = os_message(close_err);
        if (error.empty()) return {};
        return fail(std::move(error));
    }
    // Not flushed: a file of pieces lost or cut short by a crash is never read; the collection file is.
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        return fail(os_message(err));
    }
    return {};
}

void keep_images_of(const std::string& dir, const std::string& images) {
    std::lock_guard lock(g_image_dirs_lock);
    if (images.empty()) image_dirs().erase(dir);
    else image_dirs()[dir] = images;
}

std::string images_of(const std::string& dir) {
    std::lock_guard lock(g_image_dirs_lock);
    auto found = image_dirs().find(dir);
    return found == image_dirs().end() ? std::string() : found->second;
}

std::optional<Sealing> sealing_of(int fd) {
    char head[512];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0) return std::nullopt;
    const std::string_view text(head, static_cast<size_t>(n));
    auto iv = crypto::sealed_member(text, "iv");
    auto tag = crypto::sealed_member(text, "tag");
    if (!iv || !tag) return std::nullopt;
    return Sealing{std::move(*iv), std::move(*tag)};
}

std::optional<Loaded> open_image(const Location& loc, const FileId& id, const Sealing& sealing) {
    const std::string images = images_of(loc.dir);
    if (images.empty()) return std::nullopt;
    auto key = crypto::master_key();
    if (!key) return std::nullopt;
    const std::string path = images_path(images, loc, "image");
    auto pieces = read_pieces(path, kMagic, image_head(loc, id, sealing), *key);
    if (!pieces || pieces->empty()) return std::nullopt;
    auto last = std::move(pieces->back());
    pieces->pop_back();
    auto docs = json::doc::List::read_image(
        std::move(*pieces), std::string_view(reinterpret_cast<const char*>(last.bytes.get()), last.size));
    if (!docs) {
        std::fprintf(stderr, "[store] the image of %s does not read as documents: the file is read instead\n",
                     loc.aad.c_str());
        ::unlink(path.c_str());
        return std::nullopt;
    }
    Loaded out;
    out.docs = std::move(*docs);
    out.id = id;
    out.envelope = true;
    out.iv = sealing.iv;
    out.key = *key;
    out.from_image = true;
    ++counters().images_read;
    return out;
}

bool images_wanted(const Location& loc, uint64_t size) {
    return size >= tuning().image_floor && !images_of(loc.dir).empty();
}

void image_later(const Location& loc, Snapshot docs, const FileId& id, Sealing sealing, const crypto::Key& key) {
    if (!images_wanted(loc, static_cast<uint64_t>(id.size))) return;
    auto image = std::make_shared<ImageJob>();
    image->docs = std::move(docs);
    image->id = id;
    image->sealing = std::move(sealing);
    image->key = key;
    image_later(loc, std::move(image));
}

void image_later(const Location& loc, std::shared_ptr<const ImageJob> image) {
    // In the foreground (tests), at once.
    if (tuning().background) post(Job{Job::Image, loc, std::move(image)});
    else write_image(loc, *image);
}

void write_image(const Location& loc, const ImageJob& job) {
    const std::string images = images_of(loc.dir);
    if (images.empty()) return;
    // The file changed meanwhile: its image would never be read.
    if (auto now = file_io::current_id(loc.path); !now || *now != job.id) return;
    if (job.window_only) return write_window_file(loc, job);
    bool whole = false;
    auto written = write_pieces(images_path(images, loc, "image"), kMagic, image_head(loc, job.id, job.sealing),
                                job.key, [&](const auto& put) { return job.docs->write_image(kPieceBytes, put); },
                                whole);
    // A list that holds documents being changed has no image; the next fold makes one.
    if (!written) {
        std::fprintf(stderr, "[store] keeping an image of %s failed: %s\n", loc.aad.c_str(), written.error().c_str());
        return;
    }
    if (!whole) return;
    ++counters().images_written;
    write_window_file(loc, job);
}

void remove_image_temps(const std::string& dir) {
    const std::string images = images_of(dir);
    if (images.empty()) return;
    std::error_code ec;
    for (const auto& found : fs::directory_iterator(fs::path(images), ec))
        if (found.path().filename().native().find(".tmp.") != std::string::npos) ::unlink(found.path().c_str());
}

}  // namespace db::store::detail

namespace db::store {

void keep_images(const std::filesystem::path& dir, const std::filesystem::path& images) {
    detail::keep_images_of(dir.native(), images.native());
}

}  // namespace db::store
