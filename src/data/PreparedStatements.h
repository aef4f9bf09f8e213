#pragma once

// The statements a database adapter keeps prepared on one open session, each under a key made of
// its text, so that a statement run again costs the database one execute rather than a prepare,
// an execute and a release. The system's statements have fixed texts with bound values, so a
// handful of them serve every request; a bound on their number keeps a program that runs ever
// new texts from piling them up (the least recently used one goes). They live and die with
// their session: a connection that is closed or lost drops them, and the next open prepares
// them again.

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

namespace svcw {

// The key of a statement: its text, whether it is a select, and how many values it takes.
inline std::string statementKey(const std::string& sql, std::size_t values, bool select) {
    std::string key(select ? "Q" : "E");
    key += std::to_string(values);
    key += ':';
    key += sql;
    return key;
}

// Statement: the adapter's prepared statement, with a public bool `busy` that is true while a
// cursor of it is open.
template <typename Statement>
class PreparedStatements {
  public:
    explicit PreparedStatements(std::size_t capacity = 32) : capacity_(capacity) {}

    // The statement kept under the key when it is free; null when there is none, or when a
    // cursor of it is still open (the caller then prepares one of its own).
    std::shared_ptr<Statement> take(const std::string& key) {
        const auto it = index_.find(key);
        if (it == index_.end() || it->second->second->busy) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
    }

    // Keeps a statement just prepared, unless one is kept under the key already (busy: the new
    // one then serves this run alone).
    void put(const std::string& key, std::shared_ptr<Statement> statement) {
        if (capacity_ == 0 || index_.count(key) != 0) return;
        order_.emplace_front(key, std::move(statement));
        index_.emplace(key, order_.begin());
        while (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
    }

    // Forgets the statement kept under the key if it is this one (after it failed).
    void drop(const std::string& key, const std::shared_ptr<Statement>& statement) {
        const auto it = index_.find(key);
        if (it == index_.end() || it->second->second != statement) return;
        order_.erase(it->second);
        index_.erase(it);
    }

    // Drops them all, most recently used first.
    void clear() noexcept {
        index_.clear();
        order_.clear();
    }

    std::size_t size() const { return order_.size(); }

  private:
    using Entry = std::pair<std::string, std::shared_ptr<Statement>>;
    std::size_t capacity_;
    std::list<Entry> order_;  // most recently used first
    std::unordered_map<std::string, typename std::list<Entry>::iterator> index_;
};

}  // namespace svcw
