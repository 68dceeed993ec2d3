#include "core/store/vault_text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <concepts>
#include <exception>
#include <functional>
#include <iterator>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/json_number.hpp"
#include "core/base/json_utf8.hpp"
#include "core/base/record.hpp"

namespace vornex {
namespace {

template <class R>
constexpr std::size_t fieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Fields<R>::list)>>;

// The record's fields in the byte order of their keys, as a map of values holds them.
template <class R>
consteval std::array<std::size_t, fieldCount<R>> keyOrder() {
    const auto keys = std::apply(
        [](const auto&... field) { return std::array<std::string_view, fieldCount<R>>{field.key...}; },
        Fields<R>::list);
    std::array<std::size_t, fieldCount<R>> order{};
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    return order;
}

// Names are written as they are: they must need no escape.
template <class R>
consteval bool plainNames() {
    return std::apply(
        [](const auto&... field) {
            return (
                std::ranges::all_of(field.key, [](char c) { return c == '_' || (c >= 'a' && c <= 'z'); }) &&
                ...);
        },
        Fields<R>::list);
}

bool isUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = json_utf8::sequenceLength(bytes + i, text.size() - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

// Far below the reader's own limit, whatever the value's place in the document.
constexpr int kDeepestValue = 64;
// 2^63: the first double beyond the 64-bit integers.
constexpr double kIntegerBound = 9223372036854775808.0;

// Whether the reader gives this value back as it is: finite doubles only, UTF-8 texts.
bool readsBackAsItIs(const Value& value, int depth) {
    if (depth > kDeepestValue) return false;
    switch (value.type()) {
        case Value::Type::Null:
        case Value::Type::Bool:
            return true;
        case Value::Type::Number:
            return value.numberForm() == Value::NumberForm::Double && std::isfinite(value.asDouble());
        case Value::Type::String:
            return isUTF8(value.string());
        case Value::Type::List:
            return std::ranges::all_of(
                value.list(), [&](const Value& element) { return readsBackAsItIs(element, depth + 1); });
        case Value::Type::Map:
            return std::ranges::all_of(value.map(), [&](const auto& member) {
                return isUTF8(member.first) && readsBackAsItIs(member.second, depth + 1);
            });
    }
    return false;
}

class Writer;

// A large map written apart, on a thread of its own when there are several, then put at its place
// in the text: walking a large map that has grown over time waits on memory more than it computes,
// and several walks wait together.
struct Part {
    std::size_t at = 0;  // its place in the text written around it
    const void* map = nullptr;
    std::function<void(Writer&, std::vector<std::string>& cuts)> write;
    std::string text;
    bool readsBack = true;
    std::vector<std::string> cuts;  // where the next text should cut the map again
    std::exception_ptr error;
};

// From this many entries a map is written apart.
constexpr std::size_t kPartEntries = 1024;
// About the text of one part: parts of even length keep the threads busy until the last ends.
constexpr std::size_t kPartBytes = 48 * 1024;

// Writes what ToValue then EncodeJSON would write, keys in byte order, and brings each member to
// what the reader and FromValue make of its text. Large maps are left to `parts` when given.
class Writer {
public:
    Writer(std::string& out, bool& readsBack, std::vector<Part>* parts, const VaultTextCuts* cuts)
        : out_(out), readsBack_(readsBack), parts_(parts), cuts_(cuts) {}

    template <class T>
    void write(T& value) {
        writeOne(value);
    }

private:
    void text(const std::string& text) { readsBack_ = AppendJSONString(out_, text) && readsBack_; }

    void writeOne(bool value) { out_ += value ? "true" : "false"; }
    void writeOne(std::string& value) { text(value); }
    void writeOne(double value) {
        json_number::appendEncoded(out_, value);
        readsBack_ = std::isfinite(value) && readsBack_;
    }
    void writeOne(Value& value) {
        AppendJSON(out_, value);
        if (value.isNull() || readsBackAsItIs(value, 1)) return;
        Value read = clone(value);
        if (!readsBackAsItIs(read, 1)) readsBack_ = false;
        value = std::move(read);
    }
    template <std::integral T>
    void writeOne(T value) {
        const long long written = static_cast<long long>(value);
        char digits[24];
        out_.append(digits, std::to_chars(digits, digits + sizeof digits, written).ptr);
        // Read as a double, then taken back as an integer of its type.
        const double read = static_cast<double>(written);
        const bool exact = read >= -kIntegerBound && read < kIntegerBound &&
                           static_cast<long long>(read) == written && std::in_range<T>(written);
        readsBack_ = exact && readsBack_;
    }
    template <class T>
    void writeOne(std::vector<T>& list) {
        out_ += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i > 0) out_ += ',';
            write(list[i]);
        }
        out_ += ']';
    }
    template <class T, class Less>
    void writeOne(std::map<std::string, T, Less>& map) {
        if (!parts_ || map.size() < kPartEntries) return entries(map.begin(), map.end(), true, true, nullptr);
        // Cut where the last text cut it: walking the map to find its places would cost about what
        // the parts save. Any cut gives the same text.
        auto from = map.begin();
        auto cut = [&](auto to) {
            parts_->push_back(Part{.at = out_.size(),
                                   .map = &map,
                                   .write = [from, to, begin = map.begin(), end = map.end()](
                                                Writer& part, std::vector<std::string>& cuts) {
                                       part.entries(from, to, from == begin, to == end, &cuts);
                                   }});
            from = to;
        };
        const auto last = cuts_ ? cuts_->find(&map) : VaultTextCuts::const_iterator();
        if (cuts_ && last != cuts_->end())
            for (const std::string& key : last->second)
                if (auto to = map.lower_bound(key); to != map.end() && map.key_comp()(from->first, to->first))
                    cut(to);
        cut(map.end());
    }
    // The entries [from, to) of a map, with its opening and closing braces when asked; `cuts`
    // receives the first key and then the first after every kPartBytes of text.
    template <class Iterator>
    void entries(Iterator from, Iterator to, bool opens, bool closes, std::vector<std::string>* cuts) {
        if (opens) out_ += '{';
        std::size_t count = 0;
        std::size_t cutAt = out_.size();
        for (auto entry = from; entry != to; ++entry, ++count) {
            if (count > 0 || !opens) out_ += ',';
            if (cuts && ((count == 0 && !opens) || out_.size() - cutAt >= kPartBytes)) {
                cuts->push_back(entry->first);
                cutAt = out_.size();
            }
            text(entry->first);
            out_ += ':';
            write(entry->second);
        }
        if (closes) out_ += '}';
    }
    template <class T>
    void writeOne(std::optional<T>& value) {
        if (value)
            write(*value);
        else
            out_ += "null";
    }
    template <HasFields R>
    void writeOne(R& record) {
        static_assert(plainNames<R>());
        out_ += '{';
        fields(record, std::make_index_sequence<fieldCount<R>>{});
        out_ += '}';
    }
    template <HasFields R, std::size_t... I>
    void fields(R& record, std::index_sequence<I...>) {
        static constexpr auto order = keyOrder<R>();
        bool first = true;
        auto member = [&](const auto& field) {
            auto& value = record.*(field.member);
            if (field.omit == Omit::WhenEmpty && record_detail::isEmpty(value)) return;
            if (!first) out_ += ',';
            first = false;
            out_ += '"';
            out_ += field.key;  // plain ASCII names
            out_ += "\":";
            write(value);
        };
        (member(std::get<order[I]>(Fields<R>::list)), ...);
    }

    std::string& out_;
    bool& readsBack_;
    std::vector<Part>* parts_;
    const VaultTextCuts* cuts_;
};

// Each part written by the first free of a few threads; the first error is thrown once all end.
void writeParts(std::vector<Part>& parts) {
    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        for (std::size_t i; (i = next++) < parts.size();) {
            Part& part = parts[i];
            try {
                Writer writer(part.text, part.readsBack, nullptr, nullptr);
                part.write(writer, part.cuts);
            } catch (...) {
                part.error = std::current_exception();
            }
        }
    };
    // Eight walks of a 3.7 MB vault take a fifth less time than four; more gain little.
    const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < std::min(threads, parts.size()); ++i) helpers.emplace_back(work);
        work();
    }
    for (const Part& part : parts)
        if (part.error) std::rethrow_exception(part.error);
}

}  // namespace

VaultText WriteVaultText(Vault& vault, std::string buffer, VaultTextCuts* cuts) {
    VaultText result{std::move(buffer)};
    std::string around;
    std::vector<Part> parts;
    Writer(around, result.readsBack, &parts, cuts).write(vault);
    writeParts(parts);
    result.text.clear();
    std::size_t from = 0;
    for (const Part& part : parts) {
        result.text.append(around, from, part.at - from);
        result.text += part.text;
        result.readsBack = result.readsBack && part.readsBack;
        from = part.at;
    }
    result.text.append(around, from);
    if (cuts) {
        VaultTextCuts next;
        for (Part& part : parts) {
            auto& keys = next[part.map];
            keys.insert(keys.end(), std::make_move_iterator(part.cuts.begin()),
                        std::make_move_iterator(part.cuts.end()));
        }
        *cuts = std::move(next);
    }
    return result;
}

}  // namespace vornex
