// SPDX-License-Identifier: MIT
// Copyright (c) 2026 the batchwav authors

// What the sheet's tests read back from a page: its text, its cards and their attributes.
#ifndef BATCHWAV_TESTS_SHEET_SUPPORT_H
#define BATCHWAV_TESTS_SHEET_SUPPORT_H

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

inline std::string text_of(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::size_t count_of(const std::string &text, const std::string &part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The card of entry `name`, from its <article to its </article>; "" when there is none.
inline std::string card_of(const std::string &page, const std::string &name) {
    const std::size_t id = page.find("\" id=\"" + name + "\"");
    if (id == std::string::npos) {
        return "";
    }
    const std::size_t begin = page.rfind("<article", id);
    const std::size_t end = page.find("</article>", id);
    return page.substr(begin, end + 10 - begin);
}

// The names of the cards, in the page's order.
inline std::vector<std::string> card_names(const std::string &page) {
    std::vector<std::string> names;
    const std::string mark = "\" id=\"";
    for (std::size_t at = page.find("<article"); at != std::string::npos;
         at = page.find("<article", at + 1)) {
        const std::size_t id = page.find(mark, at) + mark.size();
        names.push_back(page.substr(id, page.find('"', id) - id));
    }
    return names;
}

// What an attribute of the card holds; "" when it has none.
inline std::string attribute_of(const std::string &card, const std::string &attribute) {
    const std::size_t at = card.find(" " + attribute + "=\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t begin = at + attribute.size() + 3;
    return card.substr(begin, card.find('"', begin) - begin);
}

#endif
