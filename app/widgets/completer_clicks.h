#pragma once

class QCompleter;

namespace quorvel::widgets {

// A press beside a completer's open list closes the list and still reaches what was pressed: the
// field or button beside it gets the focus and the press, so the next typing lands where the user
// clicked instead of in the field the list belonged to.
void passClicksBesideList(QCompleter *completer);

} // namespace quorvel::widgets
