#!/usr/bin/env python3
"""Turns permissions.txt into the permission manifests and the allowed-operations table (C++).

Usage: gen_permissions.py SOURCE OUTPUT.cpp

The source format is described at the head of permissions.txt. Any name that resolves to nothing
stops the build with "SOURCE:LINE: message".
"""
import re
import sys

GROUP_KEY = re.compile(r"[a-z][a-z0-9]*(-[a-z0-9]+)*")
WORDS = re.compile(r"[a-z0-9]+( [a-z0-9]+)*")
IDENTIFIER = re.compile(r"[a-z0-9]+(-[a-z0-9]+)*")
TEMPLATE = re.compile(r"[a-z0-9{}]+(-[a-z0-9{}]+)*")
SCOPE_KINDS = ("path", "url")
EVERY_WINDOW = ["*"]


class SourceError(Exception):
    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class Permission:
    def __init__(self, identifier, line, allowed=(), denied=(), scope=None):
        self.identifier = identifier
        self.line = line
        self.allowed = list(allowed)  # command names, or ("literal", text) until resolved
        self.denied = list(denied)
        self.scope = scope  # None, or a list of (kind, pattern)


class Group:
    def __init__(self, key, line):
        self.key = key
        self.line = line
        self.operations = {}  # words -> command name
        self.permissions = {}
        self.sets = {}  # identifier -> (line, items)
        self.default = None  # (line, items)
        self.raw_permissions = []  # (line, identifier, clauses, replaces)
        self.scope_words = {}  # word -> variables
        self.scope_families = []  # (line, template, patterns)
        self.set_families = []  # (line, template, items)


def command_of(words):
    return words.replace(" ", "_")


def identifier_of(words):
    return words.replace(" ", "-")


def split_list(text):
    text = text.strip()
    return [] if not text else [item.strip() for item in text.split(",")]


def parse_item(line, text):
    """An item of a list: ("op", words) or ("id", group-or-None, identifier)."""
    if len(text) >= 2 and text[0] == '"' and text[-1] == '"':
        inner = text[1:-1]
        group, _, ident = inner.rpartition(":")
        if group and not GROUP_KEY.fullmatch(group):
            raise SourceError(line, f'bad group key in "{inner}"')
        if not TEMPLATE.fullmatch(ident):
            raise SourceError(line, f'bad identifier "{inner}"')
        return ("id", group or None, ident)
    if not WORDS.fullmatch(text):
        raise SourceError(line, f'bad operation "{text}" (words in lower case, or a quoted identifier)')
    return ("op", text)


def parse_entries(line, text):
    entries = []
    for item in split_list(text):
        kind, _, pattern = item.partition(" ")
        pattern = pattern.strip()
        if kind not in SCOPE_KINDS or not pattern or any(c in pattern for c in " \t\n"):
            raise SourceError(line, f'bad scope entry "{item}" (path PATTERN or url PATTERN)')
        entries.append((kind, pattern))
    return entries


def logical_lines(text):
    pending, start = "", 0
    for number, raw in enumerate(text.splitlines(), 1):
        stripped = raw.strip()
        if not pending and (not stripped or stripped.startswith("#")):
            continue
        if not pending:
            start = number
        if stripped.endswith("\\"):
            pending += stripped[:-1] + " "
            continue
        yield start, pending + stripped
        pending = ""
    if pending:
        yield start, pending


def parse(text):
    groups, grants = {}, []
    group = None

    def current(line):
        if group is None:
            raise SourceError(line, "outside a group")
        return group

    for line, content in logical_lines(text):
        head, colon, rest = content.partition(":")
        head = " ".join(head.split())
        if not colon:
            m = re.fullmatch(r"group (\S+)", head)
            if not m:
                raise SourceError(line, f'cannot read "{content}"')
            key = m.group(1)
            if not GROUP_KEY.fullmatch(key):
                raise SourceError(line, f'bad group key "{key}"')
            if key in groups:
                raise SourceError(line, f'group "{key}" defined twice')
            group = groups[key] = Group(key, line)
            continue
        if head == "operations":
            g = current(line)
            for words in split_list(rest):
                if not WORDS.fullmatch(words):
                    raise SourceError(line, f'bad operation "{words}"')
                if words in g.operations:
                    raise SourceError(line, f'operation "{words}" listed twice')
                g.operations[words] = command_of(words)
        elif head == "default":
            g = current(line)
            if g.default is not None:
                raise SourceError(line, f'group "{g.key}" has two default sets')
            g.default = (line, [parse_item(line, i) for i in split_list(rest)])
        elif m := re.fullmatch(r"(permission|override) (\S+)", head):
            ident = m.group(2)
            if not IDENTIFIER.fullmatch(ident):
                raise SourceError(line, f'bad identifier "{ident}"')
            current(line).raw_permissions.append((line, ident, rest, m.group(1) == "override"))
        elif m := re.fullmatch(r"set (\S+)", head):
            g, ident = current(line), m.group(1)
            if not IDENTIFIER.fullmatch(ident):
                raise SourceError(line, f'bad identifier "{ident}"')
            if ident in g.sets or ident == "default":
                raise SourceError(line, f'set "{ident}" defined twice')
            g.sets[ident] = (line, [parse_item(line, i) for i in split_list(rest)])
        elif head == "scope words":
            g = current(line)
            for word in split_list(rest):
                if not re.fullmatch(r"[a-z]+", word) or word in g.scope_words:
                    raise SourceError(line, f'bad or repeated scope word "{word}"')
                g.scope_words[word] = ["$" + word.upper()]
        elif m := re.fullmatch(r"scope word ([a-z]+)", head):
            g, word = current(line), m.group(1)
            if word in g.scope_words:
                raise SourceError(line, f'scope word "{word}" defined twice')
            variables = split_list(rest)
            known = {v for vs in g.scope_words.values() for v in vs}
            for v in variables:
                if v not in known:
                    raise SourceError(line, f'scope word "{word}": variable "{v}" names no scope word')
            if not variables:
                raise SourceError(line, f'scope word "{word}" stands for no variable')
            g.scope_words[word] = variables
        elif m := re.fullmatch(r"scope family (\S+)", head):
            patterns = split_list(rest)
            if "{w}" not in m.group(1) or not patterns or any("{v}" not in p for p in patterns):
                raise SourceError(line, "a scope family needs {w} in its name and {v} in every pattern")
            current(line).scope_families.append((line, m.group(1), patterns))
        elif m := re.fullmatch(r"set family (\S+)", head):
            if "{w}" not in m.group(1):
                raise SourceError(line, "a set family needs {w} in its name")
            items = [parse_item(line, i) for i in split_list(rest)]
            current(line).set_families.append((line, m.group(1), items))
        elif m := re.fullmatch(r"grant (\S+)", head):
            items, _, scope = rest.partition(";")
            scope_entries = None
            if scope:
                kind, _, entries = scope.strip().partition(" ")
                if kind != "scope":
                    raise SourceError(line, f'cannot read "{scope.strip()}" (scope ENTRIES)')
                scope_entries = parse_entries(line, entries)
            grants.append((line, m.group(1), [parse_item(line, i) for i in split_list(items)],
                           scope_entries))
        else:
            raise SourceError(line, f'cannot read "{content}"')
    return groups, grants


def parse_clauses(line, text):
    allowed, denied, scope = [], [], None
    seen = set()
    for clause in (c.strip() for c in text.split(";")):
        if not clause:
            continue
        kind, _, rest = clause.partition(" ")
        if kind in seen or kind not in ("allow", "deny", "scope"):
            raise SourceError(line, f'cannot read clause "{clause}"')
        seen.add(kind)
        if kind == "scope":
            scope = parse_entries(line, rest)
        else:
            target = allowed if kind == "allow" else denied
            target.extend(parse_item(line, i) for i in split_list(rest))
    return allowed, denied, scope


def expand(template, word):
    return template.replace("{w}", word)


def build_group(g):
    if g.default is None:
        raise SourceError(g.line, f'group "{g.key}" has no default set')
    perms = g.permissions

    def add(p):
        if p.identifier in perms:
            raise SourceError(p.line, f'permission "{p.identifier}" defined twice in group {g.key}')
        perms[p.identifier] = p

    for words, command in g.operations.items():
        add(Permission("allow-" + identifier_of(words), g.line, allowed=[command]))
        add(Permission("deny-" + identifier_of(words), g.line, denied=[command]))
    for line, template, patterns in g.scope_families:
        for word, variables in g.scope_words.items():
            entries = [("path", p.replace("{v}", v)) for v in variables for p in patterns]
            add(Permission(expand(template, word), line, scope=entries))
    for line, ident, clauses, replaces in g.raw_permissions:
        if replaces and ident not in perms:
            raise SourceError(line, f'override "{ident}" names no permission of group {g.key}')
        allowed, denied, scope = parse_clauses(line, clauses)
        p = Permission(ident, line, allowed, denied, scope)
        if replaces:
            perms[ident] = p
        else:
            add(p)

    def command(line, item):
        if item[0] == "op":
            if item[1] not in g.operations:
                raise SourceError(line, f'"{item[1]}" is no operation of group {g.key}')
            return g.operations[item[1]]
        if item[1] is not None or item[2] not in perms:
            raise SourceError(line, f'"{item[2]}" names no permission of group {g.key}')
        return item[2]

    for p in perms.values():
        p.allowed = [c if isinstance(c, str) else command(p.line, c) for c in p.allowed]
        p.denied = [c if isinstance(c, str) else command(p.line, c) for c in p.denied]

    for line, template, items in g.set_families:
        for word in g.scope_words:
            ident = expand(template, word)
            if ident in g.sets:
                raise SourceError(line, f'set "{ident}" defined twice')
            g.sets[ident] = (line, [(i[0], i[1], expand(i[2], word)) if i[0] == "id" else i
                                    for i in items])
    for ident, (line, _) in g.sets.items():
        if ident in perms:
            raise SourceError(line, f'set "{ident}" has the identifier of a permission')


def member_name(groups, g, line, item):
    """The stored member text of an item of a set of g, checked to resolve."""
    if item[0] == "op":
        if item[1] not in g.operations:
            raise SourceError(line, f'"{item[1]}" is no operation of group {g.key}')
        return "allow-" + identifier_of(item[1])
    _, other, ident = item
    target = g if other is None else groups.get(other)
    if target is None:
        raise SourceError(line, f'"{other}:{ident}": no group "{other}"')
    if ident not in target.permissions and ident not in target.sets and ident != "default":
        raise SourceError(line, f'"{ident}" names no permission or set of group {target.key}')
    return ident if other is None else f"{other}:{ident}"


def resolve(groups, g, name, line, trail=()):
    """The permissions that a member name stands for, as ordered unique (group, Permission)."""
    other, _, ident = name.rpartition(":")
    if other:
        g = groups[other]
    key = (g.key, ident)
    if key in trail:
        raise SourceError(line, f'set "{ident}" of group {g.key} contains itself')
    if ident in g.permissions:
        return [(g, g.permissions[ident])]
    members = g.default_members if ident == "default" else g.set_members[ident]
    out = []
    for m in members:
        for r in resolve(groups, g, m, line, trail + (key,)):
            if all(r[1] is not o[1] for o in out):
                out.append(r)
    return out


def build(text):
    groups, grants = parse(text)
    for g in groups.values():
        build_group(g)
    for g in groups.values():
        g.default_members = [member_name(groups, g, g.default[0], i) for i in g.default[1]]
        g.set_members = {ident: [member_name(groups, g, line, i) for i in items]
                         for ident, (line, items) in g.sets.items()}
    for g in groups.values():
        resolve(groups, g, "default", g.default[0])
        for ident, (line, _) in g.sets.items():
            resolve(groups, g, ident, line)

    allowed, denied, command_scopes, global_scopes = {}, {}, {}, {}
    granted = set()
    for line, key, items, scope in grants:
        g = groups.get(key)
        if g is None:
            raise SourceError(line, f'grant names no group "{key}"')
        ref = None
        if scope is not None:
            ref = len(command_scopes) + 1
            command_scopes[ref] = scope
        for item in items:
            name = member_name(groups, g, line, item)
            qualified = name if ":" in name else f"{key}:{name}"
            if qualified in granted:
                raise SourceError(line, f'"{qualified}" granted twice')
            granted.add(qualified)
            for owner, p in resolve(groups, g, name, line):
                for c in p.allowed:
                    allowed.setdefault(f"{owner.key}|{c}", []).append(ref)
                for c in p.denied:
                    denied.setdefault(f"{owner.key}|{c}", []).append(ref)
                if p.scope:
                    global_scopes.setdefault(owner.key, []).extend(p.scope)
    return groups, allowed, denied, command_scopes, global_scopes


def c_string(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return f'"{escaped}"'


def c_list(items):
    return c_string("\n".join(items))


def c_scope(entries):
    return "nullptr" if entries is None else c_list(f"{k} {p}" for k, p in entries)


def emit(groups, allowed, denied, command_scopes, global_scopes):
    def table(kind, name, rows):
        body = "".join(f"    {{{r}}},\n" for r in rows)
        return f"constexpr std::array<{kind}, {len(rows)}> {name}{{{{\n{body}}}}};\n"

    ordered = [groups[k] for k in sorted(groups)]
    manifests = [f"{c_string(g.key)}, {c_list(g.default_members)}" for g in ordered]
    permissions = [f"{c_string(g.key)}, {c_string(p.identifier)}, {c_list(p.allowed)}, "
                   f"{c_list(p.denied)}, {c_scope(p.scope)}"
                   for g in ordered for _, p in sorted(g.permissions.items())]
    sets = [f"{c_string(g.key)}, {c_string(ident)}, {c_list(members)}"
            for g in ordered for ident, members in sorted(g.set_members.items())]

    def grant_rows(grants):
        return [f"{c_string(key)}, {c_list(EVERY_WINDOW)}, {c_list([])}, {ref or 0}"
                for key in sorted(grants) for ref in grants[key]]

    scopes = [f"{ref}, {c_scope(entries)}, {c_list([])}"
              for ref, entries in sorted(command_scopes.items())]
    globals_ = [f"{c_string(key)}, {c_scope(global_scopes[key])}, {c_list([])}"
                for key in sorted(global_scopes)]
    return (
        "// Generated from permissions.txt by gen_permissions.py; edit those instead.\n"
        '#include "config/permissions/permission_tables.h"\n\n'
        "#include <array>\n\n"
        '#include "config/permissions/permission_rows.h"\n\n'
        "namespace config::permission_rows {\n\n"
        + table("ManifestRow", "kManifests", manifests)
        + table("PermissionRow", "kPermissions", permissions)
        + table("SetRow", "kSets", sets)
        + table("GrantRow", "kAllowed", grant_rows(allowed))
        + table("GrantRow", "kDenied", grant_rows(denied))
        + table("CommandScopeRow", "kCommandScopes", scopes)
        + table("GlobalScopeRow", "kGlobalScopes", globals_)
        + "\n}  // namespace config::permission_rows\n\n"
        "namespace config {\n\n"
        "platform::PermissionManifests make_permission_manifests() {\n"
        "    using namespace permission_rows;\n"
        "    return build_manifests(kManifests, kPermissions, kSets);\n"
        "}\n\n"
        "platform::AllowedOperationsTable make_allowed_operations_table() {\n"
        "    using namespace permission_rows;\n"
        "    return build_table(kAllowed, kDenied, kCommandScopes, kGlobalScopes);\n"
        "}\n\n"
        "}  // namespace config\n"
    )


def main(argv):
    if len(argv) != 3:
        sys.exit(f"usage: {argv[0]} SOURCE OUTPUT.cpp")
    source, output = argv[1], argv[2]
    with open(source, encoding="utf-8") as f:
        text = f.read()
    try:
        code = emit(*build(text))
    except SourceError as e:
        sys.exit(f"{source}:{e.line}: {e}")
    with open(output, "w", encoding="utf-8") as f:
        f.write(code)


if __name__ == "__main__":
    main(sys.argv)
