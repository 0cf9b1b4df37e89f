// The field as it is published: the `field` object of /api/state with its
// cars keyed by host slot (so that a merge patch names only the cars that
// changed) and their order beside them, and without null members (a merge
// patch cannot say "null": it means "remove"). Subscribers read an absent
// member as null.
#pragma once

#include <nlohmann/json.hpp>

namespace relay {

// /api/state's `field` into the published form; null stays null.
nlohmann::json publishedField(const nlohmann::json& field);
// The published form back into /api/state's shape (cars as an array in
// place order), its null members left out.
nlohmann::json apiField(const nlohmann::json& published);
// `value` without the null members of its objects, also of objects in
// arrays; an array's own null elements stay (a merge patch replaces an array
// whole, nulls and all).
nlohmann::json withoutNulls(const nlohmann::json& value);

// RFC 7386: the merge patch that turns `from` into `to`; an empty object when
// they are equal. `to` must hold no null members (withoutNulls).
nlohmann::json mergeDiff(const nlohmann::json& from, const nlohmann::json& to);
// RFC 7386's apply: `target` patched in place.
void applyMergePatch(nlohmann::json& target, const nlohmann::json& patch);

}  // namespace relay
