// The UPDATE block: ADD, MODIFY, DELETE and RECLASSIFY statements, with the
// generated networks of MAPPING and COMPUTATION.
#pragma once

namespace WFupdate {

// UPDATE @db (already read) and its sub-statements; true when the last one
// was followed by ";".
bool UpdateBlock();

// Optional identifier stores: STOREID with a "%" variable (StoreId), an "@"
// variable (StoreDatabase) or the four "%" variables of a link (StoreLink),
// or one none record when the next token is not one (it is pushed back).
bool StoreId();
bool StoreDatabase();
bool StoreLink();

}  // namespace WFupdate
