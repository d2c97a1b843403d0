-- The values a push's texts are filled with, by the names the catalogue's texts use.
CREATE OR REPLACE FUNCTION quorvel.notification_text_params(p_body jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_strip_nulls(jsonb_build_object(
    'game', p_body ->> 'gameName', 'home', p_body ->> 'homeScore', 'guest', p_body ->> 'guestScore',
    'team', p_body ->> 'team', 'position', p_body ->> 'positionName', 'unit', p_body ->> 'unitName',
    'sender', p_body ->> 'senderName', 'preview', p_body ->> 'messagePreview', 'name', p_body ->> 'memberName',
    'title', p_body ->> 'title', 'body', p_body ->> 'body', 'task', p_body ->> 'taskText'))
$$;
