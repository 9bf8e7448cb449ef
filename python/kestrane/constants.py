"""Event names and printer status codes, as kestrane.h has them."""

EVENT_STATUSCHANGED = "ue_statuschanged"
EVENT_GETJOB = "ue_getjob"
EVENT_CANCELJOB = "ue_canceljob"
EVENT_DONEJOB = "ue_donejob"  # a job dropped after its validity ran out
EVENT_DONEDELJOB = "ue_donedeljob"  # job type 1
EVENT_DONETCKJOB = "ue_donetckjob"  # 2
EVENT_DONEPOSJOB = "ue_doneposjob"  # 3
EVENT_DONECSTJOB = "ue_donecstjob"  # 4
EVENT_DONEDELCOPYJOB = "ue_donedelcopyjob"  # 5
EVENT_DONETCKCOPYJOB = "ue_donetckcopyjob"  # 6
EVENT_DONEPOSCOPYJOB = "ue_doneposcopyjob"  # 7
EVENT_DONECSTCOPYJOB = "ue_donecstcopyjob"  # 8
EVENT_DONEOTHERJOB = "ue_donejone"  # any other job type

# The done event of each job type 1 to 8; every other type has EVENT_DONEOTHERJOB.
DONE_EVENTS = (
    EVENT_DONEDELJOB,
    EVENT_DONETCKJOB,
    EVENT_DONEPOSJOB,
    EVENT_DONECSTJOB,
    EVENT_DONEDELCOPYJOB,
    EVENT_DONETCKCOPYJOB,
    EVENT_DONEPOSCOPYJOB,
    EVENT_DONECSTCOPYJOB,
)


def done_event(job_type):
    """The event that reports a printed job of this type."""
    return DONE_EVENTS[job_type - 1] if 1 <= job_type <= 8 else EVENT_DONEOTHERJOB


STATUS_READY = 0
STATUS_NEAREND = 1
STATUS_PAPEROUT = 4
STATUS_OFFLINE = 99  # also: no printer under that number
STATUS_OTHER = 100
