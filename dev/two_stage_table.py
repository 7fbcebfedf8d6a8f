"""The two-stage table layout the table generators write: one value per code
point, cut into blocks of `block` code points; identical blocks are stored
once and an index gives each block's number. Also the C++ rows of numbers."""

MAX = 0x110000


def two_stage(values, block):
    """(index, blocks) of `values` (one per code point, MAX of them)."""
    blocks, index = {}, []
    for start in range(0, MAX, block):
        index.append(blocks.setdefault(tuple(values[start:start + block]), len(blocks)))
    return index, list(blocks)


def rows(values, per_line, width):
    """`values` as C++ initialiser rows of hexadecimal numbers, `width` digits each."""
    items = [f"0x{v:0{width}x}" for v in values]
    return "\n".join("    " + ", ".join(items[i:i + per_line]) + "," for i in range(0, len(items), per_line))
