"""python-pptx baseline shared by the deck benchmarks: open a deck, then walk every master,
layout and slide, every shape (into groups), every text frame's paragraphs and runs, every table
cell's text and every notes text."""
import time


def walk_shapes(shapes):
    count = 0
    stack = [iter(shapes)]
    while stack:
        shape = next(stack[-1], None)
        if shape is None:
            stack.pop()
            continue
        count += 1
        if shape.shape_type == 6:  # group
            stack.append(iter(shape.shapes))
            continue
        if getattr(shape, "has_text_frame", False) and shape.has_text_frame:
            for paragraph in shape.text_frame.paragraphs:
                for run in paragraph.runs:
                    count += len(run.text) > 0
        if getattr(shape, "has_table", False) and shape.has_table:
            for row in shape.table.rows:
                for cell in row.cells:
                    for paragraph in cell.text_frame.paragraphs:
                        count += len(paragraph.runs)
    return count


def python_pptx_ms(path, repeats):
    import pptx

    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        prs = pptx.Presentation(str(path))
        for master in prs.slide_masters:
            walk_shapes(master.shapes)
            for layout in master.slide_layouts:
                walk_shapes(layout.shapes)
        for slide in prs.slides:
            walk_shapes(slide.shapes)
            if slide.has_notes_slide:
                frame = slide.notes_slide.notes_text_frame
                if frame is not None:
                    frame.text
        best = min(best, (time.perf_counter() - start) * 1000.0)
    return best
