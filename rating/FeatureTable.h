#pragma once
// The hash multimap under the count tables and the probability map: entries keyed by a 32-bit
// feature key, several per key told apart by their check byte. Open addressing with linear
// probing keeps every entry of one key on that key's probe path, so a lookup, an insert and
// the test "is this key already present with another check byte" are one short scan, and no
// entry costs an allocation of its own.

#include <cstddef>
#include <cstdint>
#include <vector>

template <typename Value> class FeatureTable {
public:
    struct Slot {
        std::uint32_t key = 0;
        std::uint8_t check = 0;
        bool used = false;
        Value value{};
    };

    struct Insert {
        Value *value;   ///< the entry of (key, check)
        bool inserted;  ///< false when it was there already
        bool keyShared; ///< another entry has the same key (with another check byte)
    };

    /// Returns the value of (key, check), nullptr when there is none.
    Value *find(std::uint32_t key, std::uint8_t check) {
        return const_cast<Value *>(static_cast<const FeatureTable *>(this)->find(key, check));
    }
    const Value *find(std::uint32_t key, std::uint8_t check) const {
        if (m_slots.empty()) return nullptr;
        for (std::size_t i = home(key);; i = next(i)) {
            const Slot &slot = m_slots[i];
            if (!slot.used) return nullptr;
            if (slot.key == key && slot.check == check) return &slot.value;
        }
    }

    /// Finds (key, check) or inserts it with `value`.
    Insert insert(std::uint32_t key, std::uint8_t check, const Value &value) {
        reserveOneMore();
        bool keyShared = false;
        std::size_t i = home(key);
        for (; m_slots[i].used; i = next(i)) {
            Slot &slot = m_slots[i];
            if (slot.key != key) continue;
            if (slot.check == check) return {&slot.value, false, true};
            keyShared = true;
        }
        m_slots[i] = Slot{key, check, true, value};
        ++m_size;
        return {&m_slots[i].value, true, keyShared};
    }

    /// Inserts a further entry without looking for one of the same key and check byte.
    void insertAnother(std::uint32_t key, std::uint8_t check, const Value &value) {
        reserveOneMore();
        std::size_t i = home(key);
        while (m_slots[i].used)
            i = next(i);
        m_slots[i] = Slot{key, check, true, value};
        ++m_size;
    }

    /// Makes room for `count` entries in all without growing on the way.
    void reserve(std::size_t count) {
        std::size_t capacity = m_slots.empty() ? 16 : m_slots.size();
        while (capacity < 2 * count)
            capacity *= 2;
        if (capacity != m_slots.size()) rehash(capacity);
    }

    std::size_t size() const { return m_size; }
    void clear() {
        m_slots.clear();
        m_size = 0;
    }

    /// Iteration in slot order: the index of the first used slot at or after `from`, or
    /// slotCount() at the end.
    std::size_t nextUsed(std::size_t from) const {
        while (from < m_slots.size() && !m_slots[from].used)
            ++from;
        return from;
    }
    std::size_t slotCount() const { return m_slots.size(); }
    const Slot &slot(std::size_t index) const { return m_slots[index]; }

private:
    std::size_t home(std::uint32_t key) const {
        // Fibonacci hashing: the high bits of the product spread neighbouring keys apart.
        return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15u) >> m_shift);
    }
    std::size_t next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }

    void reserveOneMore() {
        if (2 * (m_size + 1) > m_slots.size()) rehash(m_slots.empty() ? 16 : 2 * m_slots.size());
    }

    void rehash(std::size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_shift = 64;
        for (std::size_t c = capacity; c > 1; c /= 2)
            --m_shift;
        for (const Slot &slot : old) {
            if (!slot.used) continue;
            std::size_t i = home(slot.key);
            while (m_slots[i].used)
                i = next(i);
            m_slots[i] = slot;
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    int m_shift = 64;
};
