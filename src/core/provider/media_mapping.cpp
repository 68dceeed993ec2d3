#include "core/provider/media_mapping.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/errors.hpp"
#include "core/base/json_number.hpp"
#include "core/base/json_text.hpp"
#include "core/base/text.hpp"
#include "core/catalog/catalog_list.hpp"
#include "core/provider/answer_parts.hpp"

namespace vornex {
namespace {

namespace od = simdjson::ondemand;

// The provider keys that feed a Media.
enum Slot : std::size_t {
    StreamID,
    SeriesID,
    Name,
    CategoryID,
    StreamIcon,
    Cover,
    ContainerExtension,
    Year,
    ReleaseDateCamel,
    ReleaseDate,
    ReleaseDateJoined,
    Rating,
    Rating5Based,
    ArchiveDuration,
    Archive,
    Added,
    LastModified,
    Cast,
    Actors,
    Plot,
    Description,
    Genre,
    EPGChannelID,
    SlotCount,
};

constexpr std::array<std::string_view, SlotCount> kSlotKeys{"stream_id",
                                                            "series_id",
                                                            "name",
                                                            "category_id",
                                                            "stream_icon",
                                                            "cover",
                                                            "container_extension",
                                                            "year",
                                                            "releaseDate",
                                                            "release_date",
                                                            "releasedate",
                                                            "rating",
                                                            "rating_5based",
                                                            "tv_archive_duration",
                                                            "tv_archive",
                                                            "added",
                                                            "last_modified",
                                                            "cast",
                                                            "actors",
                                                            "plot",
                                                            "description",
                                                            "genre",
                                                            "epg_channel_id"};
constexpr std::string_view kCategoryIDs = "category_ids";
// A field of an item is cut here: longer than any plot a screen shows, far below what one huge
// string would cost once kept, normalised and sent to the page.
constexpr std::size_t kItemTextBytes = 8 * 1024;

// Whether `text`, known to be as long as `word`, is `word`: with the length a constant the
// compiler compares in a few integer loads rather than a call.
template <std::size_t N>
bool is(std::string_view text, const char (&word)[N]) {
    return std::memcmp(text.data(), word, N - 1) == 0;
}

// The texts of one item's keys (missing keys empty) as read, and its further categories. Reused
// from item to item so that reading allocates nothing in the usual case.
struct ItemFields {
    std::array<std::string_view, SlotCount> text;
    std::vector<std::string_view> categoryIDs;
    std::vector<std::string_view> categories;  // the Media's, once mapped
    std::deque<std::string> owned;             // texts the reader had to build

    void clear() {
        text.fill({});
        categoryIDs.clear();
        categories.clear();
        if (!owned.empty()) owned.clear();
    }
    std::string_view own(std::string text) { return owned.emplace_back(std::move(text)); }
};

// The first text that is neither "" nor "0", as `first` reads a value.
std::string_view firstUsable(const ItemFields& fields, std::initializer_list<Slot> slots) {
    for (Slot slot : slots) {
        std::string_view text = fields.text[slot];
        if (!text.empty() && !(text.size() == 1 && text[0] == '0')) return text;
    }
    return {};
}

void addCategory(ItemFields& fields, std::string_view id) {
    if (id.empty() ||
        std::find(fields.categories.begin(), fields.categories.end(), id) != fields.categories.end())
        return;
    fields.categories.push_back(id);
}

// What a list's kind and folder decide for each of its items, worked out once per list.
struct ListRules {
    Slot idSlot = StreamID;
    bool needsArchive = false;  // replay
    std::string_view folder;    // for items naming no category; empty when every folder was asked
};

ListRules rulesOf(std::string_view kind, std::string_view folder = {}) {
    ListRules rules;
    if (kind == "series") rules.idSlot = SeriesID;
    rules.needsArchive = kind == "replay";
    if (folder != "all") rules.folder = folder;
    return rules;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

MediaView viewOf(const ListRules& rules, ItemFields& fields) {
    MediaView view;
    view.id = fields.text[rules.idSlot];
    view.name = fields.text[Name];
    addCategory(fields, fields.text[CategoryID]);
    for (std::string_view id : fields.categoryIDs) addCategory(fields, id);
    view.categories = &fields.categories;
    view.cover = fields.text[StreamIcon].empty() ? fields.text[Cover] : fields.text[StreamIcon];
    view.extension = fields.text[ContainerExtension].empty() ? "mp4" : fields.text[ContainerExtension];
    view.year = firstUsable(fields, {Year, ReleaseDateCamel, ReleaseDate, ReleaseDateJoined});
    view.rating = firstUsable(fields, {Rating, Rating5Based});
    view.archive = NumFromText(fields.text[ArchiveDuration]);
    if (view.archive == 0 && FlagFromText(fields.text[Archive])) view.archive = 1;
    view.added = NumFromText(firstUsable(fields, {Added, LastModified}));
    view.cast = firstUsable(fields, {Cast, Actors});
    view.plot = firstUsable(fields, {Plot, Description});
    view.genre = fields.text[Genre];
    return view;
}

// Catalogue rules applied to a freshly mapped item; false when it is left out.
bool keepForCatalog(MediaView& view, ItemFields& fields, const ListRules& rules) {
    if (!allDigits(view.id)) return false;  // IsNumericID, without an expression per item
    if (rules.needsArchive && view.archive <= 0) return false;
    view.epgChannelID = fields.text[EPGChannelID];
    if (fields.categories.empty() && !rules.folder.empty()) fields.categories.push_back(rules.folder);
    return true;
}

void readValue(const Value& item, ItemFields& fields) {
    for (std::size_t slot = 0; slot < SlotCount; ++slot)
        fields.text[slot] = CutUTF8(fields.own(Text(item[kSlotKeys[slot]])), kItemTextBytes);
    const Value& more = item[kCategoryIDs];
    if (more.isList())
        for (const Value& id : more.list()) fields.categoryIDs.push_back(fields.own(Text(id)));
}

Media mediaOf(const MediaView& view, std::string_view kind) {
    Media media;
    media.epgChannelID = view.epgChannelID;
    media.id = view.id;
    media.name = view.name;
    media.kind = std::string(kind);
    media.categories.assign(view.categories->begin(), view.categories->end());
    media.cover = view.cover;
    media.extension = view.extension;
    media.year = view.year;
    media.rating = view.rating;
    media.archive = view.archive;
    media.added = view.added;
    media.cast = view.cast;
    media.plot = view.plot;
    media.genre = view.genre;
    return media;
}

// ---- straight from the answer's bytes ----

[[noreturn]] void invalidJSON() {
    throw Error("JSON invalide.");
}

template <class Result, class Target>
void take(Result&& result, Target& target) {
    if (std::forward<Result>(result).get(target)) invalidJSON();
}

// The value of a result where it lies: copying simdjson's small structs out through memory stalls
// store forwarding, which costs more than the rest of reading a field.
template <class T>
T& valueOf(simdjson::simdjson_result<T>& result) {
    if (result.error()) invalidJSON();
    return result.value_unsafe();
}

// Buffers for answers up to this size stay between lists; larger ones are given back at once.
constexpr std::size_t kRetainedAnswerBytes = 64 * 1024 * 1024;

// The answer's parser and its padded copy of the text, kept from one list to the next: a fresh
// parser faults its buffers in again on every list, which costs more than the parse itself.
struct ListParser : KeptParser {
    std::mutex mu;
};

ListParser& listParser() {
    static ListParser shared;
    return shared;
}

// The first '"' or '\\' at or after `from`, which a closing quote of the document follows. Reads
// in blocks of 16 bytes, up to 15 past that quote: the parsed text is padded well beyond it.
const char* quoteOrEscape(const char* from) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (;; from += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        if (found) return from + __builtin_ctz(static_cast<unsigned>(found));
    }
#else
    while (*from != '"' && *from != '\\') ++from;
    return from;
#endif
}

// The key as written when it holds no escape, which is the rule in provider answers.
std::string_view fieldKey(od::field& field) {
    const char* raw = field.key().raw();
    const char* end = quoteOrEscape(raw);
    if (*end == '"') return std::string_view(raw, static_cast<std::size_t>(end - raw));
    std::string_view key;
    take(field.unescaped_key(), key);
    return key;
}

// Text of an element by the rules of ElementText, as a view where the text is in the input as it
// stands (unescaped strings, numbers, literals); other forms are built by ElementText itself.
std::string_view elementText(JSONElement& element, ItemFields& fields) {
    od::json_type type;
    take(element.type(), type);
    std::string_view token = element.raw_json_token();
    switch (type) {
        case od::json_type::string: {
            // Up to the closing quote, unless an escape comes first.
            const auto end = static_cast<std::size_t>(quoteOrEscape(token.data() + 1) - token.data());
            if (end >= token.size() || token[end] != '"') break;
            std::string_view text = token.substr(1, end - 1);
            return text.size() == 4 && is(text, "null") ? std::string_view() : text;
        }
        case od::json_type::number:
            token = TrimNumberToken(token);
            if (!IsJSONNumber(token)) invalidJSON();
            return token;
        case od::json_type::boolean:
        case od::json_type::null: {
            token = TrimNumberToken(token);
            if (token == "true" || token == "false") return token;
            if (token == "null") return {};
            invalidJSON();
        }
        default:
            break;
    }
    return fields.own(ElementText(element));
}

void readCategoryIDs(JSONElement& element, ItemFields& fields) {
    od::json_type type;
    take(element.type(), type);
    if (type != od::json_type::array) return;
    od::array array;
    take(element.get_array(), array);
    fields.categoryIDs.clear();
    for (auto result : array) fields.categoryIDs.push_back(elementText(valueOf(result), fields));
}

// The slot of a provider key; SlotCount for the keys no Media reads, CategoryIDs for the list of
// further categories.
constexpr std::size_t CategoryIDs = SlotCount + 1;

std::size_t slotOfKey(std::string_view key) {
    switch (key.size()) {
        case 4:
            if (is(key, "name")) return Name;
            if (is(key, "year")) return Year;
            if (is(key, "cast")) return Cast;
            if (is(key, "plot")) return Plot;
            break;
        case 5:
            if (is(key, "added")) return Added;
            if (is(key, "cover")) return Cover;
            if (is(key, "genre")) return Genre;
            break;
        case 6:
            if (is(key, "rating")) return Rating;
            if (is(key, "actors")) return Actors;
            break;
        case 9:
            if (is(key, "stream_id")) return StreamID;
            if (is(key, "series_id")) return SeriesID;
            break;
        case 10:
            if (is(key, "tv_archive")) return Archive;
            break;
        case 11:
            if (is(key, "category_id")) return CategoryID;
            if (is(key, "stream_icon")) return StreamIcon;
            if (is(key, "releaseDate")) return ReleaseDateCamel;
            if (is(key, "releasedate")) return ReleaseDateJoined;
            if (is(key, "description")) return Description;
            break;
        case 12:
            if (is(key, "release_date")) return ReleaseDate;
            if (is(key, "category_ids")) return CategoryIDs;
            break;
        case 13:
            if (is(key, "rating_5based")) return Rating5Based;
            if (is(key, "last_modified")) return LastModified;
            break;
        case 14:
            if (is(key, "epg_channel_id")) return EPGChannelID;
            break;
        case 19:
            if (is(key, "tv_archive_duration")) return ArchiveDuration;
            if (is(key, "container_extension")) return ContainerExtension;
            break;
        default:
            break;
    }
    return SlotCount;
}

void readObject(od::object& object, ItemFields& fields) {
    for (auto result : object) {
        od::field& field = valueOf(result);
        // Unread values are skipped by the iterator; the last of duplicate keys wins, as in a value.
        const std::size_t slot = slotOfKey(fieldKey(field));
        if (slot < SlotCount)
            fields.text[slot] = CutUTF8(elementText(field.value(), fields), kItemTextBytes);
        else if (slot == CategoryIDs)
            readCategoryIDs(field.value(), fields);
    }
}

void readArray(od::document& document, const ListRules& rules, CatalogList::Builder& list) {
    od::json_type type;
    take(document.type(), type);
    if (type != od::json_type::array) return;
    od::array array;
    take(document.get_array(), array);
    ItemFields fields;
    for (auto result : array) {
        JSONElement& element = valueOf(result);
        od::json_type elementType;
        take(element.type(), elementType);
        if (elementType != od::json_type::object) continue;
        od::object object;
        take(element.get_object(), object);
        fields.clear();
        readObject(object, fields);
        MediaView view = viewOf(rules, fields);
        if (keepForCatalog(view, fields, rules)) list.add(view);
    }
}

// `padded`: the text is followed by LargeText::kPadding readable bytes and is parsed where it lies.
std::shared_ptr<const CatalogList> ingestWhole(std::string_view kind, std::string_view folder,
                                               std::string_view answer, bool padded) {
    // The texts kept are a part of the answer; items run to a few hundred bytes.
    CatalogList::Builder list(kind, answer.size() * 3 / 4, answer.size() / 256);
    ListParser& shared = listParser();
    std::lock_guard lock(shared.mu);
    od::document document;
    struct Release {
        ListParser& parser;
        ~Release() { parser.releaseAbove(kRetainedAnswerBytes); }
    } release{shared};
    static_assert(LargeText::kPadding >= simdjson::SIMDJSON_PADDING);
    const simdjson::padded_string_view text =
        padded
            ? simdjson::padded_string_view(answer.data(), answer.size(), answer.size() + LargeText::kPadding)
            : shared.pad(answer);
    // Indexing the text checks its UTF-8 too: malformed text fails here, and is left to the generic
    // reader, which repairs it.
    take(shared.parser.iterate(text), document);
    readArray(document, rulesOf(kind, folder), list);
    return list.finish();
}

// ---- a large answer in parts, on several threads ----

// Answers of this many bytes per part are read in parts: a part costs a hand-over to a thread and a
// copy of its bytes, which only a large answer repays. One in memory is cut into one part per reader,
// up to kMaxParts.
constexpr std::size_t kPartBytes = 256 * 1024;
constexpr std::size_t kMaxParts = 4;
// Parts read at once, the caller's thread included.
constexpr std::size_t kReaders = 6;
// An answer read while it arrives is cut into about this many parts: small enough that the last,
// read once the transfer has ended, costs little (16 parts fetched 100,000 movies in 21–33 ms, 32 in
// 17–24, 64 in 16–24 over loopback); large enough that a part outweighs its hand-over.
constexpr std::size_t kStreamedParts = 64;

// A part's parser and its copy of the part as an array of its own, kept from one list to the next
// as the whole answer's are.
struct PartParser {
    std::mutex mu;
    od::parser parser;
    std::unique_ptr<char[]> buffer;
    std::size_t capacity = 0;

    simdjson::padded_string_view bracketed(std::string_view elements, bool open, bool close) {
        const std::size_t size = elements.size() + (open ? 1 : 0) + (close ? 1 : 0);
        if (capacity < size + simdjson::SIMDJSON_PADDING) {
            capacity = size + simdjson::SIMDJSON_PADDING;
            buffer.reset(new char[capacity]);
        }
        char* to = buffer.get();
        if (open) *to++ = '[';
        std::memcpy(to, elements.data(), elements.size());
        to += elements.size();
        if (close) *to++ = ']';
        std::memset(to, 0, simdjson::SIMDJSON_PADDING);
        return simdjson::padded_string_view(buffer.get(), size, capacity);
    }

    void releaseAbove(std::size_t retained) {
        if (capacity > retained) {
            buffer.reset();
            capacity = 0;
        }
        if (parser.capacity() > retained) parser = od::parser{};
    }
};

std::array<PartParser, kReaders>& partParsers() {
    static std::array<PartParser, kReaders> parsers;
    return parsers;
}

void readPart(const AnswerPart& part, const ListRules& rules, PartParser& parser,
              CatalogList::Builder& list) {
    std::lock_guard lock(parser.mu);
    struct Release {
        PartParser& parser;
        // Parts of an answer in memory are the largest: their parsers keep what they kept before.
        ~Release() { parser.releaseAbove(kRetainedAnswerBytes / kMaxParts); }
    } release{parser};
    od::document document;
    take(parser.parser.iterate(parser.bracketed(part.elements, part.open, part.close)), document);
    readArray(document, rules, list);
}

// Parts of one answer, given in order and read on threads as they come, the caller's thread
// joining in at the end; the first part is read into the list that the others then join.
class PartReading {
public:
    PartReading(std::string_view kind, std::string_view folder, std::size_t answerBytes, std::size_t threads)
        : kind_(kind),
          rules_(rulesOf(kind, folder)),
          // The first part's list receives all the others: sized for the whole answer.
          whole_(kind, answerBytes * 3 / 4, answerBytes / 256, CatalogList::KeyThread::caller) {
        for (std::size_t n = 1; n <= threads && n < kReaders; ++n) {
            try {
                threads_.emplace_back([this, n] { work(n); });
            } catch (const std::system_error&) {
                break;  // fewer readers
            }
        }
    }
    // Waits for the parts being read; the others are left.
    ~PartReading() {
        {
            std::lock_guard lock(mu_);
            failed_ = true;
        }
        stop();
    }
    PartReading(const PartReading&) = delete;
    PartReading& operator=(const PartReading&) = delete;

    // The parts must stay readable until the reading ends.
    void add(const AnswerPart& part) {
        {
            std::lock_guard lock(mu_);
            pieces_.push_back({part, nullptr});
        }
        more_.notify_one();
    }
    bool empty() const { return pieces_.empty(); }

    // The list, once every part is read; null when a part was malformed (a cut in the wrong place,
    // or a malformed answer), for the answer to be read whole.
    std::shared_ptr<const CatalogList> finish() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        more_.notify_all();
        work(0);
        stop();
        if (failure_) std::rethrow_exception(failure_);
        if (failed_) return nullptr;
        std::lock_guard joining(joinMu_);
        joinRead();
        return whole_.finish();
    }

private:
    struct Piece {
        AnswerPart part;
        std::shared_ptr<const CatalogList> list;  // for all but the first, until joined
        bool read = false;                        // mu_
    };

    void stop() {
        more_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

    // Reads the parts given, in turn with the other readers, until there are no more.
    void work(std::size_t reader) {
        std::unique_lock lock(mu_);
        for (;;) {
            more_.wait(lock, [&] { return failed_ || closed_ || next_ < pieces_.size(); });
            if (failed_ || next_ >= pieces_.size()) return;
            const std::size_t n = next_++;
            Piece& piece = pieces_[n];  // a deque's elements stay in place as it grows
            lock.unlock();
            const bool read = readPiece(n, piece, partParsers()[reader]);
            lock.lock();
            if (!read) {
                failed_ = true;
                more_.notify_all();
                continue;
            }
            piece.read = true;
            // While the answer still arrives the join goes on beside the reading, unless another
            // reader is at it; once every part is given, finish() joins what is left (measured
            // faster for an answer in memory than joining beside the last parts being read).
            if (closed_) continue;
            lock.unlock();
            if (std::unique_lock joining(joinMu_, std::try_to_lock); joining) joinRead();
            lock.lock();
        }
    }

    // Joins the parts read next to each other after those joined; requires joinMu_.
    void joinRead() {
        for (;;) {
            Piece* piece = nullptr;
            {
                std::lock_guard lock(mu_);
                if (failed_ || joined_ >= pieces_.size() || !pieces_[joined_].read) return;
                piece = &pieces_[joined_];
            }
            if (joined_ > 0) {
                whole_.join(*piece->list);
                piece->list.reset();
            }
            ++joined_;
        }
    }

    bool readPiece(std::size_t n, Piece& piece, PartParser& parser) {
        try {
            if (n == 0) {
                readPart(piece.part, rules_, parser, whole_);
                return true;
            }
            const std::size_t bytes = piece.part.elements.size();
            CatalogList::Builder list(kind_, bytes * 3 / 4, bytes / 256, CatalogList::KeyThread::caller);
            readPart(piece.part, rules_, parser, list);
            piece.list = list.finish();
            return true;
        } catch (const Error&) {
            return false;
        } catch (...) {
            std::lock_guard lock(mu_);
            if (!failure_) failure_ = std::current_exception();
            return false;
        }
    }

    std::string_view kind_;
    const ListRules rules_;
    CatalogList::Builder whole_;
    std::mutex mu_;
    std::condition_variable more_;
    std::deque<Piece> pieces_;    // mu_, but each piece's list is its reader's alone
    std::size_t next_ = 0;        // the first part not taken by a reader
    bool closed_ = false;         // no more parts come
    bool failed_ = false;         // a part was malformed, or the reading was abandoned
    std::exception_ptr failure_;  // a failure that is not the answer's
    std::mutex joinMu_;           // before mu_; held by the one reader joining parts into whole_
    std::size_t joined_ = 0;      // joinMu_: the parts joined into whole_, the first being its own
    std::vector<std::thread> threads_;
};

std::size_t coresForParts() {
    return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kReaders);
}

std::shared_ptr<const CatalogList> ingest(std::string_view kind, std::string_view folder,
                                          std::string_view answer, bool padded) {
    // Two parts gain nothing over the whole answer read beside a thread making the listing keys.
    const std::size_t count = std::min({coresForParts(), kMaxParts, answer.size() / kPartBytes});
    if (count >= 3) {
        const std::vector<AnswerPart> parts = AnswerParts(answer, count);
        if (parts.size() >= 3) {
            PartReading reading(kind, folder, answer.size(), parts.size() - 1);
            for (const AnswerPart& part : parts) reading.add(part);
            if (auto list = reading.finish()) return list;
        }
    }
    return ingestWhole(kind, folder, answer, padded);
}

}  // namespace

Media cleanMedia(std::string_view kind, const Value& item) {
    ItemFields fields;
    readValue(item, fields);
    return mediaOf(viewOf(rulesOf(kind), fields), kind);
}

std::shared_ptr<const CatalogList> catalogItems(std::string_view kind, std::string_view folder,
                                                const Value& answer) {
    CatalogList::Builder list(kind);
    if (!answer.isList()) return list.finish();
    const ListRules rules = rulesOf(kind, folder);
    ItemFields fields;
    for (const Value& item : answer.list()) {
        fields.clear();
        readValue(item, fields);
        MediaView view = viewOf(rules, fields);
        if (keepForCatalog(view, fields, rules)) list.add(view);
    }
    return list.finish();
}

std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 std::string_view answer) {
    return ingest(kind, folder, answer, false);
}

std::shared_ptr<const CatalogList> IngestCatalog(std::string_view kind, std::string_view folder,
                                                 const LargeText& answer) {
    return ingest(kind, folder, answer, answer.data() != nullptr);
}

struct StreamedIngest::Reading {
    Reading(std::string_view kind, std::string_view folder, std::size_t expected)
        : cutter(std::max(kPartBytes, expected / kStreamedParts)),
          // The caller's thread receives meanwhile: every other reader starts now.
          parts(kind, folder, expected, coresForParts() - 1) {}
    AnswerCutter cutter;
    PartReading parts;
};

StreamedIngest::StreamedIngest(std::string_view kind, std::string_view folder)
    : kind_(kind), folder_(folder) {}
StreamedIngest::~StreamedIngest() = default;

void StreamedIngest::Arrived(std::size_t expected) {
    // Small answers, and those of unknown length (their text may move), are read once whole.
    if (expected < 3 * kPartBytes || coresForParts() < 3) return;
    if (!reading_) reading_ = std::make_unique<Reading>(kind_, folder_, expected);
    while (auto part = reading_->cutter.next(text_.view())) reading_->parts.add(*part);
}

std::shared_ptr<const CatalogList> StreamedIngest::Finish() {
    if (reading_ && !reading_->parts.empty()) {
        reading_->parts.add(reading_->cutter.rest(text_.view()));
        auto list = reading_->parts.finish();
        reading_.reset();
        return list ? list : ingestWhole(kind_, folder_, text_.view(), true);
    }
    reading_.reset();
    return IngestCatalog(kind_, folder_, text_);
}

}  // namespace vornex
