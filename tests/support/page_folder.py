"""The folders a browser test of the page works with: the built page (DIST),
the folder its screenshots go to (OUT), and copies of the page with a part
taken away."""

import os
import shutil


def lacking(dist, names):
    """The first of `names` that is not a file in dist, or None."""
    for name in names:
        if not os.path.isfile(os.path.join(dist, name)):
            return name
    return None


def clear_shots(out):
    """Makes out if need be and removes the screenshots (*.png) of an earlier
    run, so that what is there afterwards is this run's."""
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(out):
        if name.endswith('.png'):
            os.remove(os.path.join(out, name))


def without_pictures(dist, scratch):
    """A copy of the page in scratch/missing without its pictures' file
    (intro.data.gz); returns its folder."""
    missing = os.path.join(scratch, 'missing')
    shutil.copytree(dist, missing)
    os.remove(os.path.join(missing, 'intro.data.gz'))
    return missing
